import { defineConfig } from "vitest/config";

// The built page in headless Chromium, driven through the mock bridge.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    testTimeout: 30_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
