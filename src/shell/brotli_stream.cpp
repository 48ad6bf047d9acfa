/*
 * Runs Brotli's streaming decoder over the whole input and collects the output in pieces of up to
 * 64 KiB. The decoder moves the input position itself, so that is set once before the loop, while
 * the output window starts again at the buffer's beginning in each round.
 */
#include "src/shell/brotli_stream.h"

#include <brotli/decode.h>

#include <memory>

namespace quelto::shell {

std::expected<std::string, std::string> brotli_decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::unexpected(std::string("out of memory"));

  std::string out;
  size_t available_in = stream.size();
  auto next_in = reinterpret_cast<const uint8_t*>(stream.data());
  char buffer[64 * 1024];
  for (;;) {
    size_t available_out = sizeof buffer;
    auto next_out = reinterpret_cast<uint8_t*>(buffer);
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder leaves in available_out the room it did not use: 60000 left of 65536 means 5536
    // new bytes. They are appended before the result is looked at, since the final round can bring
    // bytes too.
    out.append(buffer, sizeof buffer - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::unexpected(std::string("bytes after the end of the stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The first call already had all the input, so asking for more means a cut-off stream; an
        // empty one ends here as well.
        return std::unexpected(std::string("the stream ends early"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))));
    }
  }
}

}  // namespace quelto::shell
