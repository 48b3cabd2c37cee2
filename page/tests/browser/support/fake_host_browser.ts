// Bundled for the browser: exposes the fake host's installer so that an
// init script can install it with the test's options before the page runs.
import { installFakeHost, type FakeHostOptions } from "../fake_host";

const g = globalThis as unknown as Record<string, unknown>;
g.__installFakeHost = (options: FakeHostOptions) => {
  g.__fakeHost = installFakeHost(g, options);
};
