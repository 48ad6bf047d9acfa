// Makes the generated assets of the page before the build: the two Inter
// faces converted from the system's font package to WOFF2, and the splash
// image, drawn here.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const fontDir = process.env.QUELTO_INTER_DIR || "/usr/share/fonts/opentype/inter";

function makeFonts() {
  const work = mkdtempSync(join(tmpdir(), "quelto-fonts-"));
  try {
    for (const face of ["Inter-Regular", "Inter-SemiBold"]) {
      const target = join(ui, "public", `${face}.woff2`);
      if (existsSync(target)) continue;
      const source = join(fontDir, `${face}.otf`);
      if (!existsSync(source)) throw new Error(`${source} is missing: install the fonts-inter package`);
      copyFileSync(source, join(work, `${face}.otf`));
      execFileSync("woff2_compress", [join(work, `${face}.otf`)], { stdio: "ignore" });
      renameSync(join(work, `${face}.woff2`), target);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A dark backdrop with two soft green glows, 897 x 816 RGBA.
function makeSplash() {
  const target = join(ui, "src", "assets", "generated", "quelto_splash.png");
  if (existsSync(target)) return;
  const width = 897;
  const height = 816;
  const raw = Buffer.alloc((width * 4 + 1) * height);
  const glow = (x, y, cx, cy, r) => Math.max(0, 1 - Math.hypot(x - cx, y - cy) / r) ** 2;
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    raw[row] = 0;
    for (let x = 0; x < width; x++) {
      const g = glow(x, y, 180, 140, 620) * 0.55 + glow(x, y, 820, 760, 520) * 0.35;
      const at = row + 1 + x * 4;
      raw[at] = Math.max(0, Math.min(255, 30 + g * 10));
      raw[at + 1] = Math.max(0, Math.min(255, 32 + g * 120));
      raw[at + 2] = Math.max(0, Math.min(255, 33 + g * 30));
      raw[at + 3] = 255;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 6; // RGBA
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, png);
}

makeFonts();
makeSplash();
