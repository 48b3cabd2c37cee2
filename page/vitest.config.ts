import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
    // Browser tests drive Chromium pages; a loaded CI machine needs room beyond their own bounded waits.
    testTimeout: 60000,
  },
});
