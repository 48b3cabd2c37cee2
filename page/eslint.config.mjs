// Lint of the page: typescript-eslint's recommended type-aware rules over
// everything, and the page's wiring rules over the page's own code (see
// docs/page-wiring.md): no import circles, the layers' directions, and only
// the host adapter touches window.webkit. The reader page (reader/) is a page
// of its own: it imports nothing of the main page's.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import importX from "eslint-plugin-import-x";
import tseslint from "typescript-eslint";

// An import that a folder of scripts/ must not make, as a pattern on the
// import's text.
const display = { regex: "(^|/)display/", message: "frame/ and messaging/ never import display/." };
const messaging = { regex: "(^|/)messaging/", message: "frame/ never imports messaging/." };
const pageEntry = { regex: "(^|/)src/", message: "Only the tests import the page's entry." };
const panes = {
  regex: "(^|/)panes/",
  message:
    "The team layer (messaging/team/), the protocols (messaging/native/, messaging/iptalk/) and their common layer (messaging/net/) never import the panes.",
};
// messaging/ in layers, net <- (native | iptalk) <- team <- panes: the two
// protocols never import each other, only the team layer above them imports
// both, and the common layer imports none of them.
const team = {
  regex: "(^|/)team/",
  message: "messaging/native/, messaging/iptalk/ and messaging/net/ never import messaging/team/.",
};
const native = {
  regex: "(^|/)native/",
  message: "messaging/iptalk/ and messaging/net/ never import messaging/native/.",
};
const iptalk = {
  regex: "(^|/)iptalk/",
  message: "messaging/native/ and messaging/net/ never import messaging/iptalk/.",
};
const outsideReader = { regex: "^\\.\\./", message: "The reader page imports only its own modules." };

export default defineConfig(
  { ignores: ["dist/", "node_modules/", "test-artifacts/"] },
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      // A parameter or binding that starts with "_" is unused on purpose.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" },
      ],
      // The namespaces (Log, ExApi, ...) are the page's module shape.
      "@typescript-eslint/no-namespace": "off",
      // An async function without an await is how a body with nothing to
      // wait for meets a promise-returning interface (the reception
      // handlers, the peers, the host's fakes), a throw becoming a rejection.
      "@typescript-eslint/require-await": "off",
    },
  },
  {
    // The host's failures are texts (docs/bridge.md): the host adapter, the
    // wrappers and the log files that pass them on and the fakes of the host
    // throw strings.
    files: ["scripts/frame/host.ts", "scripts/frame/ex_api.ts", "scripts/frame/session_log.ts", "tests/**/*.ts"],
    rules: {
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },
  {
    files: ["**/*.mjs", "**/*.js"],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { globals: { process: "readonly", console: "readonly" } },
  },
  {
    files: ["scripts/**/*.ts", "src/**/*.ts", "reader/**/*.ts"],
    plugins: { "import-x": importX },
    settings: {
      "import-x/extensions": [".ts"],
      "import-x/resolver-next": [importX.createNodeResolver({ extensions: [".ts", ".js", ".mjs"] })],
    },
    rules: {
      // Type-only imports count too: a circle is a circle.
      "import-x/no-cycle": ["error", { ignoreExternal: true, includeTypes: true }],
      // An import the check cannot follow would hide a circle.
      "import-x/no-unresolved": "error",
      "no-restricted-syntax": [
        "error",
        {
          selector: "MemberExpression[property.name='webkit']",
          message: "Only frame/host.ts reaches the host (window.webkit).",
        },
      ],
    },
  },
  {
    files: ["scripts/frame/host.ts"],
    rules: { "no-restricted-syntax": "off" },
  },
  {
    files: ["scripts/frame/**/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [display, messaging, pageEntry] }] },
  },
  {
    files: ["scripts/messaging/panes/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [display, pageEntry] }] },
  },
  {
    files: ["scripts/messaging/team/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [display, panes, pageEntry] }] },
  },
  {
    files: ["scripts/messaging/native/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [display, panes, team, iptalk, pageEntry] }] },
  },
  {
    files: ["scripts/messaging/iptalk/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [display, panes, team, native, pageEntry] }] },
  },
  {
    files: ["scripts/messaging/net/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [display, panes, team, native, iptalk, pageEntry] }] },
  },
  {
    files: ["reader/**/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [outsideReader] }] },
  },
  {
    files: ["scripts/display/**/*.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [pageEntry] }] },
  },
);
