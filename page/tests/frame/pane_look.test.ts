import { describe, expect, it } from "vitest";
import { makeDefaultConfig, type Config } from "../../scripts/frame/config";
import { paneLook, paneRect } from "../../scripts/frame/pane_look";

describe("a pane's looks from its settings", () => {
  it("reads the font, colours and rectangle under the pane's own prefix", () => {
    const config = {
      ...makeDefaultConfig(),
      chat_font_family: "Noto Sans CJK JP",
      chat_font_size: 15,
      chat_font_bold: true,
      chat_color_text: "#112233",
      chat_color_background: "#445566",
    };
    expect(paneLook(config, "chat")).toEqual({
      font: { fontFamily: "Noto Sans CJK JP , sans-serif", fontSize: "15pt", fontWeight: "bold" },
      colors: { color: "#112233", backgroundColor: "#445566" },
      fontSize: 15,
    });
    expect(paneRect(config, "pftmon")).toEqual({ x: 65, y: 50, width: 35, height: 50 });
  });

  it("leaves the default (empty) family to the window's font", () => {
    const look = paneLook(makeDefaultConfig(), "main");
    expect(look.font).toEqual({ fontFamily: "", fontSize: "24pt", fontWeight: "normal" });
  });

  it("refuses at compile time a prefix whose keys the settings lack", () => {
    // Not run: the typecheck, which covers this file, must refuse each call.
    const misuses = (config: Config): unknown[] => [
      // @ts-expect-error no such prefix
      paneLook(config, "chta"),
      // @ts-expect-error the window's font has no weight and no colour of text
      paneLook(config, "misc_window"),
      // @ts-expect-error the input lines have no height of their own
      paneRect(config, "input"),
    ];
    expect(misuses).toBeTypeOf("function");
  });
});
