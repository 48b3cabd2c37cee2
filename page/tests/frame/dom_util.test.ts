import { afterEach, describe, expect, it, vi } from "vitest";
import { DomUtil } from "../../scripts/frame/dom_util";

afterEach(() => {
  vi.unstubAllGlobals();
});

function keyEvent(init: Partial<KeyboardEvent>): KeyboardEvent {
  return {
    keyCode: 0,
    key: "",
    code: "",
    ctrlKey: false,
    metaKey: false,
    isComposing: false,
    ...init,
  } as KeyboardEvent;
}

describe("DomUtil fonts", () => {
  it.each([
    ["", "sans-serif"],
    ["   ", "sans-serif"],
    ["sans-serif", "sans-serif"],
    [" sans-serif ", "sans-serif"],
    [undefined, "sans-serif"],
    ["Noto Sans CJK JP", "Noto Sans CJK JP , sans-serif"],
  ])("makeFontFamily(%j) = %j", (name, expected) => {
    expect(DomUtil.makeFontFamily(name)).toBe(expected);
  });

  it.each([
    [true, "bold"],
    [false, "normal"],
    ["600", "600"],
  ])("makeFontWeight(%j) = %j", (flag, expected) => {
    expect(DomUtil.makeFontWeight(flag)).toBe(expected);
  });

  it.each([
    ["12px", 12],
    ["1.5px", 1.5],
    ["12pt", undefined],
    ["normal", undefined],
    ["px", 0],
  ])("pxToNumber(%j) = %s", (text, expected) => {
    expect(DomUtil.pxToNumber(text)).toBe(expected);
  });
});

describe("DomUtil keys", () => {
  it.each([
    [112, 1],
    [123, 12],
    [111, -1],
    [124, -1],
  ])("getFKeyNumberByKeyCode(%d) = %d", (code, expected) => {
    expect(DomUtil.getFKeyNumberByKeyCode(code)).toBe(expected);
  });

  it.each([
    [{ keyCode: 51, key: "3", ctrlKey: true }, 3],
    [{ keyCode: 51, key: "3" }, -1],
    [{ keyCode: 51, key: "#", code: "Digit3", ctrlKey: true }, 3],
    [{ keyCode: 65, key: "a", code: "KeyA", ctrlKey: true }, -1],
    [{ keyCode: 116 }, 5],
    [{ keyCode: 116, ctrlKey: true }, 5],
  ])("getCtrlOrFKeyNumber(%j) = %d on Linux", (init, expected) => {
    vi.stubGlobal("navigator", { platform: "Linux x86_64" });
    expect(DomUtil.getCtrlOrFKeyNumber(keyEvent(init))).toBe(expected);
  });

  it.each([
    ["Linux x86_64", { ctrlKey: true }, true],
    ["Linux x86_64", { metaKey: true }, false],
    ["MacIntel", { metaKey: true }, true],
    ["MacIntel", { ctrlKey: true }, false],
    ["iPad", { metaKey: true }, true],
  ])("on %s the command key of %j is held: %s", (platform, init, expected) => {
    vi.stubGlobal("navigator", { platform });
    expect(DomUtil.isCommandOrControlPressed(keyEvent(init))).toBe(expected);
  });

  it("tells input-method key events", () => {
    expect(DomUtil.isKeyEventAboutIME(keyEvent({ keyCode: 229 }))).toBe(true);
    expect(DomUtil.isKeyEventAboutIME(keyEvent({ isComposing: true, keyCode: 65 }))).toBe(true);
    expect(DomUtil.isKeyEventAboutIME(keyEvent({ keyCode: 65 }))).toBe(false);
  });
});

describe("DomUtil platform", () => {
  it.each([
    [{ userAgentData: { platform: "Windows" }, platform: "Linux" }, "Windows", "\r\n"],
    [{ platform: "Win32" }, "Win32", "\r\n"],
    [{ platform: "Linux x86_64" }, "Linux x86_64", "\n"],
    [{}, "unknown", "\n"],
  ])("%j reports %j and the newline %j", (navigator, platform, newline) => {
    vi.stubGlobal("navigator", navigator);
    expect(DomUtil.getPlatformString()).toBe(platform);
    expect(DomUtil.getNewlineString()).toBe(newline);
  });

  it.each([
    [{ languages: ["th-TH", "en"], language: "en" }, "th-TH"],
    [{ languages: [], language: "ja" }, "ja"],
    [{ language: "fr" }, "fr"],
  ])("getBrowserLocale of %j is %j", (navigator, expected) => {
    vi.stubGlobal("navigator", navigator);
    expect(DomUtil.getBrowserLocale()).toBe(expected);
  });
});
