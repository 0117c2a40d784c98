// Page unit tests live in tests/page beside the other suites.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    dir: "../tests/page",
    include: ["**/*.test.ts"],
    environment: "node",
    // A test or hook fails on its assertions, not on a busy machine: some
    // run python3 or LibreOffice, which a loaded machine makes many times
    // slower. The limits only stop a hang.
    testTimeout: 300000,
    hookTimeout: 300000,
  },
});
