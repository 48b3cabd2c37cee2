// Calls a method of a test entry's hook object, which the entry puts on the
// page's globalThis under `global`.
import type { Page } from "playwright-core";

type Method = (...args: never[]) => unknown;

export function callPageHook<H extends Record<string, Method>, K extends keyof H & string>(
  page: Page,
  global: string,
  name: K,
  ...args: Parameters<H[K]>
): Promise<Awaited<ReturnType<H[K]>>> {
  return page.evaluate(
    ([g, n, a]) => {
      const hook = (globalThis as unknown as Record<string, Record<string, (...x: unknown[]) => unknown>>)[g]!;
      return hook[n]!(...a);
    },
    [global, name, args as unknown[]] as const,
  ) as Promise<Awaited<ReturnType<H[K]>>>;
}
