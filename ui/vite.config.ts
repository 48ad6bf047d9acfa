import { defineConfig, type Plugin } from "vite";

// The program serves the page under these exact names, so the build never
// picks its own.
export const ASSET_NAMES: Record<string, string> = {
  "quelto_splash.png": "assets/quelto_splash.90b4b944.png",
  "StopProcess.svg": "assets/StopProcess.34d51d51.svg",
  "Snippets.svg": "assets/Snippets.77618e14.svg",
  "Quelto.svg": "assets/Quelto.df0cabb8.svg",
  "Clipboard.svg": "assets/Clipboard.d85a86f2.svg",
  "FileSearch.svg": "assets/FileSearch.f49ebc1c.svg",
  "Google.svg": "assets/Google.f7bfa591.svg",
  "index.css": "assets/index.19318505.css",
  "style.css": "assets/index.19318505.css",
};
export const SCRIPT_NAME = "assets/index.8ebc1259.js";

// The entry document's lines end in CR LF.
function crlfEntryDocument(): Plugin {
  return {
    name: "quelto-crlf-entry-document",
    enforce: "post",
    generateBundle(_options, bundle) {
      const html = bundle["index.html"];
      if (html && html.type === "asset" && typeof html.source === "string") {
        html.source = html.source.replace(/\r?\n/g, "\r\n");
      }
    },
  };
}

export default defineConfig({
  plugins: [crlfEntryDocument()],
  build: {
    outDir: process.env.QUELTO_PAGE_OUT_DIR || "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: {
      output: {
        entryFileNames: SCRIPT_NAME,
        chunkFileNames: SCRIPT_NAME,
        inlineDynamicImports: true,
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? asset.name ?? "";
          const fixed = ASSET_NAMES[name];
          if (!fixed) throw new Error(`page asset without a fixed name: ${name}`);
          return fixed;
        },
      },
    },
  },
});
