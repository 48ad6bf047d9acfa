import { defineConfig } from "vitest/config";

// Pure modules of the page, without a browser.
export default defineConfig({
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
  },
});
