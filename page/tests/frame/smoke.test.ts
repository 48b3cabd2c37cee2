import { describe, expect, it } from "vitest";

describe("the test setup", () => {
  it("runs TypeScript tests", () => {
    expect(1 + 1).toBe(2);
  });
});
