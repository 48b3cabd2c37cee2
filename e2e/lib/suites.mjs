// node:test's describe, test, before and after, for suites that a run may
// have to skip as a whole (those that need root, say). node:test counts a
// skipped suite as no skipped test at all: a run that left out most suites
// would end with "skipped 0". Here a suite given `{ skip: reason }` still
// registers each of its tests, every one skipped with that reason, so that
// the runner counts them and tells why; its hooks are not registered at all,
// so nothing of it starts. Elsewhere these are node:test's own.

import * as nodeTest from "node:test";

/** Why the suite being registered is skipped, while its body runs; else null. */
let skipping = null;

/**
 * node:test's describe; with `skip` set (true or a reason) in `options`, its
 * tests are registered as skipped with the reason.
 * @param {string} name
 * @param {nodeTest.TestOptions | (() => void)} options
 * @param {() => void} [body]
 */
export function describe(name, options, body) {
  if (typeof options === "function") return describe(name, {}, options);
  const { skip = false, ...rest } = options;
  // A suite inside a skipped one: its tests are skipped by the outer reason.
  if (skipping !== null) return nodeTest.describe(name, rest, body);
  if (skip === false) return nodeTest.describe(name, options, body);
  const reason = typeof skip === "string" ? skip : "skipped";
  // node:test runs a suite's body at once, while describe registers it.
  return nodeTest.describe(name, rest, () => {
    skipping = reason;
    try {
      body();
    } finally {
      skipping = null;
    }
  });
}

/**
 * node:test's test; inside a skipped suite, skipped with the suite's reason.
 * @param {string} name
 * @param {nodeTest.TestOptions | nodeTest.TestFn} options
 * @param {nodeTest.TestFn} [fn]
 */
export function test(name, options, fn) {
  const [own, body] = typeof options === "function" ? [{}, options] : [options, fn];
  return nodeTest.test(name, skipping === null ? own : { ...own, skip: skipping }, body);
}

/** @param {nodeTest.HookFn} fn @param {nodeTest.HookOptions} [options] */
export function before(fn, options) {
  if (skipping === null) nodeTest.before(fn, options);
}

/** @param {nodeTest.HookFn} fn @param {nodeTest.HookOptions} [options] */
export function after(fn, options) {
  if (skipping === null) nodeTest.after(fn, options);
}
