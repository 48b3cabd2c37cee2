// Lint of the end-to-end tests, their benchmarks and their helpers: eslint's
// recommended rules, with Node's globals. The scripts that WebDriver runs in
// the program's page are texts; the functions that Playwright runs in a
// reader's browser see the browser's globals.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import globals from "globals";

export default defineConfig(
  { ignores: ["artifacts/", "node_modules/"] },
  js.configs.recommended,
  {
    languageOptions: { globals: globals.node },
    rules: {
      // A binding that starts with "_" is unused on purpose.
      "no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" }],
    },
  },
  {
    files: ["lib/readers.mjs", "tests/reader-page.test.mjs", "bench/http_feed.bench.mjs"],
    languageOptions: { globals: globals.browser },
  },
);
