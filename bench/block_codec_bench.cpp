// Decoding speed of the storage layer's integer packing: 128-integer blocks
// (sorted and unsorted, every implementation the processor runs) and random
// reads from bit-packed columns. Each benchmark reports integers per second
// as items_per_second.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "index_engine/bitpacker/bit_pack_reader.h"
#include "index_engine/bitpacker/bit_packer.h"
#include "index_engine/bitpacker/bit_width.h"
#include "index_engine/bitpacker/blocked_bitpacker.h"
#include "index_engine/bitpacker/block_codec.h"

namespace korvane {
namespace {

// One timing pass decodes all 256 blocks, 256 * 128 = 32,768 integers, so the loop's own cost is
// spread over many decode calls.
constexpr size_t kBlocks = 256;

// Blocks lie back to back in `bytes` with no header, each `packed_block_len(width)` long, so a
// reader must know the width. `initials` has one entry per block, in the same order.
struct PackedBlocks {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> initials;
};

// Seeding with the width gives every codec the same input at that width. The scalar codec does all
// the packing, so the other codecs must read its byte layout.
PackedBlocks pack_blocks(uint8_t width, bool sorted) {
  std::mt19937 rng(width);
  // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask separately; width
  // 7 gives 127.
  const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1;
  PackedBlocks packed;
  packed.bytes.resize(kBlocks * packed_block_len(width));
  uint32_t running = 0;
  for (size_t b = 0; b < kBlocks; ++b) {
    std::array<uint32_t, kBlockLen> values{};
    // Taken before the block's values are added: the first block starts from 0, each later sorted
    // one from the last value of the block before. Unsorted blocks record 0.
    packed.initials.push_back(running);
    for (uint32_t& v : values) {
      const uint32_t x = static_cast<uint32_t>(rng()) & mask;
      // Sorted values are running sums, so it is the gaps that fit in `width` bits: from 5, gaps
      // 1, 0, 1 give 6, 6, 7.
      v = sorted ? (running += x) : x;
    }
    std::span<uint8_t> out(packed.bytes.data() + b * packed_block_len(width), packed_block_len(width));
    if (sorted) {
      BlockCodec::scalar().compress_sorted(packed.initials.back(), values, width, out);
    } else {
      BlockCodec::scalar().compress(values, width, out);
    }
  }
  return packed;
}

void unpack_blocks(benchmark::State& state, const BlockCodec* codec, bool sorted) {
  const auto width = static_cast<uint8_t>(state.range(0));
  const PackedBlocks packed = pack_blocks(width, sorted);
  std::array<uint32_t, kBlockLen> out{};
  for (auto _ : state) {
    const uint8_t* in = packed.bytes.data();
    for (size_t b = 0; b < kBlocks; ++b) {
      const std::span<const uint8_t> block(in, packed_block_len(width));
      if (sorted) {
        codec->decompress_sorted(packed.initials[b], block, width, out);
      } else {
        codec->decompress(block, width, out);
      }
      in += packed_block_len(width);
      // Each block overwrites `out` and nothing reads it, so these two calls keep the compiler
      // from treating the decoded values as dead stores.
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlocks * kBlockLen));
}

// Random-position reads, as a fast-field lookup per document does them.
void bit_pack_reader_get(benchmark::State& state) {
  const auto width = static_cast<uint8_t>(state.range(0));
  constexpr size_t kValues = 1 << 16;
  std::mt19937_64 rng(width);
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  std::vector<uint8_t> bytes;
  BitPacker packer;
  for (size_t i = 0; i < kValues; ++i) packer.write(rng() & mask, width, bytes);
  packer.close(bytes);
  const BitPackReader reader(OwnedBytes::from_vec(std::move(bytes)), width);
  std::vector<uint32_t> positions(4096);
  // Positions are drawn before the timed loop, so the generator's cost stays out of the figures;
  // each pass reads the same 4,096.
  for (uint32_t& p : positions) p = static_cast<uint32_t>(rng() % kValues);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t p : positions) sum += reader.get(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions.size()));
}

void blocked_bitpacker_get(benchmark::State& state) {
  constexpr size_t kValues = 1 << 16;
  std::mt19937_64 rng(1);
  BlockedBitpacker packer;
  // Values run from 1,000 to 100,999.
  for (size_t i = 0; i < kValues; ++i) packer.add(1000 + rng() % 100000);
  std::vector<uint32_t> positions(4096);
  for (uint32_t& p : positions) p = static_cast<uint32_t>(rng() % kValues);
  for (auto _ : state) {
    uint64_t sum = 0;
    // Summing makes every read count towards a result that is kept, so none can be dropped.
    for (uint32_t p : positions) sum += packer.get(p);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * positions.size()));
}

void register_all() {
  // The registered benchmarks keep the codec pointer and use it after this function returns, so
  // the codecs must outlive it.
  for (const BlockCodec* codec : BlockCodec::available()) {
    for (const bool sorted : {false, true}) {
      const std::string name = std::string("BlockUnpack/") + (sorted ? "sorted/" : "unsorted/") +
                               std::string(codec->name());
      benchmark::RegisterBenchmark(name.c_str(), unpack_blocks, codec, sorted)->Arg(1)->Arg(7)->Arg(16)->Arg(32);
    }
  }
  // 33 covers values wider than 32 bits that end off byte boundaries; 64 takes the separate mask
  // case.
  benchmark::RegisterBenchmark("BitPackReaderGet", bit_pack_reader_get)->Arg(7)->Arg(16)->Arg(33)->Arg(64);
  benchmark::RegisterBenchmark("BlockedBitpackerGet", blocked_bitpacker_get);
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  korvane::register_all();
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows from argv, so whatever is left is a mistyped
  // option and ends the run with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
