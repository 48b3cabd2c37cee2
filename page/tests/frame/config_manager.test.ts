import { afterEach, describe, expect, it, vi } from "vitest";
import { CONFIG_KEY_COUNT, makeDefaultConfig } from "../../scripts/frame/config";
import { loadFrame } from "./frame_fixture";

const LOG_DIR = "/home/user/.config/tavuro2";
const DEFAULT_FILE = `${LOG_DIR}/tavuro2.tv2`;
const NOT_FOUND_INFO =
  '{"origin":"File::open","category":"NotFound","message":"No such file or directory (os error 2)"}';

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the settings record", () => {
  it("has 99 keys whose saved form starts and ends as the settings file does", () => {
    const text = JSON.stringify(makeDefaultConfig());
    expect(Object.keys(makeDefaultConfig())).toHaveLength(99);
    expect(CONFIG_KEY_COUNT).toBe(99);
    expect(text.startsWith('{"window_rect":{"x":0,"y":0,"w":1000,"h":700},"main_x":0,')).toBe(true);
    expect(text.endsWith('"misc_log_path":""}')).toBe(true);
  });

  it("keeps the key order of the file, prefix by prefix", () => {
    const keys = Object.keys(makeDefaultConfig());
    const prefixOrder = keys.slice(1).map((k) => k.split("_")[0]);
    const groups = prefixOrder.filter((p, i) => i === 0 || prefixOrder[i - 1] !== p);
    expect(groups).toEqual(["main", "chat", "input", "monitor", "pft", "pftmon", "fkey", "comm", "misc"]);
    expect(keys.slice(1, 15)).toEqual([
      "main_x",
      "main_y",
      "main_w",
      "main_h",
      "main_is_maximize",
      "main_font_family",
      "main_font_size",
      "main_font_bold",
      "main_color_text",
      "main_color_background",
      "main_line_height",
      "main_line_scroll",
      "main_all_newline",
      "chat_x",
    ]);
    expect(keys).not.toContain("input_h");
    expect(keys).not.toContain("main_show");
    expect(keys.slice(-7)).toEqual([
      "misc_window_color_background",
      "misc_window_font_family",
      "misc_window_font_size",
      "misc_locale",
      "misc_log_display",
      "misc_log_chat",
      "misc_log_path",
    ]);
  });
});

describe("ConfigManager.initialize chooses the start-up record", () => {
  it("falls back to the defaults when there is no command-line file and no default file", async () => {
    const f = await loadFrame({});
    await f.ConfigManager.initialize();
    expect(f.ConfigManager.get()).toEqual(makeDefaultConfig());
    expect(await f.logLines()).toEqual([
      `default configuration file ${DEFAULT_FILE} does not exist.`,
      `tryLoadDefaultConfig failed : ${NOT_FOUND_INFO}`,
      "application default is used.",
    ]);
  });

  it("uses the first valid command-line file and reads nothing more", async () => {
    const f = await loadFrame({
      cliArgs: ["/cfg/missing.tv2", "/cfg/notjson.tv2", "/cfg/invalid.tv2", "/cfg/good.tv2", "/cfg/other.tv2"],
      files: {
        "/cfg/notjson.tv2": "{not json",
        "/cfg/invalid.tv2": '{"window_rect":{"w":20}}',
        "/cfg/good.tv2": '{"main_font_size":30,"unknown":1}',
        "/cfg/other.tv2": '{"main_font_size":40}',
        [DEFAULT_FILE]: '{"main_font_size":50}',
      },
    });
    await f.ConfigManager.initialize();
    expect(f.ConfigManager.get().main_font_size).toBe(30);
    const lines = await f.logLines();
    expect(lines[0]).toBe(
      'Error in opening/parsing file [/cfg/missing.tv2]. Error info:"File::open|NotFound|No such file or directory (os error 2)"',
    );
    expect(lines[1]).toMatch(
      /^Error in opening\/parsing file \[\/cfg\/notjson\.tv2\]\. Error info:\{"name":"SyntaxError","message":".+"\}$/,
    );
    expect(lines.slice(2)).toEqual([
      "config file /cfg/invalid.tv2 is invalid :  window_rect.w:too-small",
      "ConfigManager.updateByObject : error messages\nkey [unknown] does not exist in base object.",
      "config file /cfg/good.tv2 is used as startup configuration.",
    ]);
    expect(f.host.callsOf("load_text_file").map((c) => c.args.path)).toEqual([
      "/cfg/missing.tv2",
      "/cfg/notjson.tv2",
      "/cfg/invalid.tv2",
      "/cfg/good.tv2",
    ]);
    expect(f.host.callsOf("get_log_directory")).toHaveLength(0);
  });

  it("uses the default file without validating it when no command-line file serves", async () => {
    const f = await loadFrame({
      cliArgs: ["/cfg/invalid.tv2"],
      files: {
        "/cfg/invalid.tv2": '{"comm_group":"a"}',
        [DEFAULT_FILE]: '{"comm_group":"a","window_rect":{"w":20},"main_font_size":"30"}',
      },
    });
    await f.ConfigManager.initialize();
    const config = f.ConfigManager.get();
    expect(config.comm_group).toBe("a");
    // Not refused, but no window of 20 pixels either.
    expect(config.window_rect).toEqual({ x: 0, y: 0, w: 1000, h: 700 });
    expect(config.main_font_size).toBe(24);
    expect(await f.logLines()).toEqual([
      "config file /cfg/invalid.tv2 is invalid :  comm_group:invalid",
      "ConfigManager.updateByObject : error messages\nkey [main_font_size] type [string] is not match with base type [number]",
      `config file ${DEFAULT_FILE} loaded`,
      "ConfigManager : settings key [window_rect.w] holds 20, not a number of at least 30 : its default 1000 is used",
    ]);
  });

  it.each([
    [
      "an unreadable default file",
      { unreadable: { [DEFAULT_FILE]: "File::open|PermissionDenied|Permission denied (os error 13)" } },
      [
        `Failed in opening/parsing default configuration file ${DEFAULT_FILE}. error info:{"origin":"File::open","category":"PermissionDenied","message":"Permission denied (os error 13)"}`,
        'tryLoadDefaultConfig failed : {"origin":"File::open","category":"PermissionDenied","message":"Permission denied (os error 13)"}',
        "application default is used.",
      ],
    ],
    [
      "a default file holding null",
      { files: { [DEFAULT_FILE]: "null" } },
      [
        expect.stringMatching(
          /^Failed in opening\/parsing default configuration file .*tavuro2\.tv2\. error info:\{"origin":"","category":"","message":"TypeError: .+"\}$/,
        ),
        expect.stringMatching(/^tryLoadDefaultConfig failed : /),
        "application default is used.",
      ],
    ],
    [
      "no log folder",
      { logDirectory: null },
      [
        'Failed in getting log directory. info:"Preference path list not found."',
        'tryLoadDefaultConfig failed : {"origin":"getDefaultConfigPath","category":"Other","message":"Log directory not found."}',
        "application default is used.",
      ],
    ],
  ])("falls back to the defaults with %s", async (_name, options, expected) => {
    const f = await loadFrame(options);
    await f.ConfigManager.initialize();
    expect(f.ConfigManager.get()).toEqual(makeDefaultConfig());
    expect(await f.logLines()).toEqual(expected);
  });

  it("fails when the command line cannot be had", async () => {
    const f = await loadFrame({ answers: { "cli.arguments": { err: "cli parse failed" } } });
    await expect(f.ConfigManager.initialize()).rejects.toBe("cli parse failed");
  });
});

describe("ConfigManager files", () => {
  it("saves one line of compact JSON without a final line feed and reads it back key for key", async () => {
    const f = await loadFrame({});
    f.ConfigManager.updateByObject({
      chat_x: 12.5,
      fkey_texts: ["a", "b"],
      comm_name: '名前\n"q"',
      window_rect: { x: 5 },
    });
    expect(await f.ConfigManager.save("/cfg/saved.tv2")).toBeUndefined();
    const [call] = f.host.callsOf("save_text_file");
    expect(call!.args.file).toMatchObject({ path: "/cfg/saved.tv2", encoding: "utf-8" });
    const text = f.host.state.files["/cfg/saved.tv2"]!;
    expect(text).not.toContain("\n");
    expect(text).toBe(JSON.stringify(f.ConfigManager.get()));

    const saved = f.ConfigManager.get();
    f.ConfigManager.updateByObject({ chat_x: 99 });
    expect(await f.ConfigManager.load("/cfg/saved.tv2")).toBeUndefined();
    expect(f.ConfigManager.get()).toEqual(saved);
    expect(Object.keys(f.ConfigManager.get())).toEqual(Object.keys(makeDefaultConfig()));
  });

  it("refuses an invalid file on load and keeps the current record", async () => {
    const f = await loadFrame({ files: { "/cfg/small.tv2": '{"window_rect":{"w":20}}' } });
    f.ConfigManager.updateByObject({ chat_x: 7 });
    expect(await f.ConfigManager.load("/cfg/small.tv2")).toEqual({
      origin: "ConfigManager.load",
      category: "InvalidData",
      message: "Config file (/cfg/small.tv2) is invalid :  window_rect.w:too-small",
    });
    expect(f.ConfigManager.get().chat_x).toBe(7);
    expect(f.ConfigManager.get().window_rect.w).toBe(1000);
  });

  // A file whose rectangle no screen holds passes the check: the window gets
  // what it can take, and the panes are placed in any case.
  it.each([
    [
      "a billion wide and high",
      '{"window_rect":{"x":-1e12,"y":5,"w":1e9,"h":1e9}}',
      [{ width: 100000, height: 100000 }],
      [{ x: -100000, y: 5 }],
      [],
    ],
    [
      "beyond what a number holds",
      '{"window_rect":{"x":5,"y":0,"w":1e400,"h":700}}',
      [{ width: 1000, height: 700 }],
      [{ x: 5, y: 0 }],
      [
        "ConfigManager : settings key [window_rect.w] holds Infinity, not a number of at least 30 : its default 1000 is used",
      ],
    ],
  ])("applies what fits of a file %s", async (_name, text, sizes, places, warnings) => {
    const f = await loadFrame({ files: { "/cfg/rect.tv2": text } });
    let placed = 0;
    f.ConfigManager.screen.set({
      setLanguage: () => undefined,
      setWindowConfig: () => undefined,
      panesConfigToScreen: async () => void (placed += 1),
    });
    expect(await f.ConfigManager.load("/cfg/rect.tv2")).toBeUndefined();
    await f.ConfigManager.configToWindow();
    expect(f.host.callsOf("window.set_size").map((c) => c.args)).toEqual(sizes);
    expect(f.host.callsOf("window.set_position").map((c) => c.args)).toEqual(places);
    expect((await f.logLines()).filter((l) => /window rectangle|window_rect/.test(l))).toEqual(warnings);
    expect(placed).toBe(1);
    expect(f.host.callsOf("save_text_file")).toHaveLength(0);
  });

  it("gives a missing file's error unchanged on load", async () => {
    const f = await loadFrame({});
    expect(await f.ConfigManager.load("/cfg/none.tv2")).toEqual({
      origin: "File::open",
      category: "NotFound",
      message: "No such file or directory (os error 2)",
    });
  });

  it("writes the default file into the log folder, and nothing without one", async () => {
    const f = await loadFrame({});
    expect(await f.ConfigManager.saveDefault()).toBeUndefined();
    expect(f.host.state.files[DEFAULT_FILE]).toBe(JSON.stringify(makeDefaultConfig()));

    const g = await loadFrame({ logDirectory: null });
    expect(await g.ConfigManager.saveDefault()).toEqual({
      origin: "getDefaultConfigPath",
      category: "Other",
      message: "Log directory not found.",
    });
    expect(g.host.callsOf("save_text_file")).toHaveLength(0);
  });

  it("reports a refused write as an ErrorInfo with its warning", async () => {
    const f = await loadFrame({
      answers: { save_text_file: { err: "File::create|PermissionDenied|Permission denied (os error 13)" } },
    });
    expect(await f.ConfigManager.save("/ro/x.tv2")).toEqual({
      origin: "File::create",
      category: "PermissionDenied",
      message: "Permission denied (os error 13)",
    });
    expect(await f.logLines()).toEqual([
      'Failed in saving config into /ro/x.tv2. error:{"origin":"File::create","category":"PermissionDenied","message":"Permission denied (os error 13)"}',
    ]);
  });

  it("shows the localised error box when an opened file cannot be used", async () => {
    const f = await loadFrame({ openAnswers: ["/cfg/bad.tv2"], files: { "/cfg/bad.tv2": "not json" } });
    f.L10n.setLocale("ja");
    expect(await f.ConfigManager.openAndLoadConfig()).toBe(false);
    const [box] = f.host.callsOf("dialog.message");
    expect(box!.args.title).toBe("Error");
    expect(box!.args.kind).toBe("error");
    expect(String(box!.args.message)).toMatch(
      /^ファイルへのアクセスでエラーが発生しました。\n他のプログラムでファイルを開いていたら、そちらを終了してください。\n\n\{"origin":"","category":"","message":"SyntaxError: .+"\}$/,
    );
    const lines = await f.logLines();
    expect(lines[0]).toBe("ConfigManager.openAndLoadConfig : path=[/cfg/bad.tv2]");
    expect(lines[lines.length - 1]).toMatch(/^openAndLoadConfig error=\{"origin":""/);
  });

  it("treats a cancelled open or save dialog as done", async () => {
    const f = await loadFrame({});
    expect(await f.ConfigManager.openAndLoadConfig()).toBe(true);
    expect(await f.ConfigManager.saveConfig()).toBe(true);
    expect(await f.logLines()).toEqual([
      "ConfigManager.openAndLoadConfig : path=[null]",
      "ConfigManager.saveConfig : path=[null]",
    ]);
    expect(f.host.callsOf("save_text_file")).toHaveLength(0);
  });

  it("saves through the save dialog with the localised settings filter", async () => {
    const f = await loadFrame({ saveAnswers: ["/docs/mine.tv2"] });
    f.L10n.setLocale("th");
    expect(await f.ConfigManager.saveConfig()).toBe(true);
    const [dialog] = f.host.callsOf("dialog.save");
    expect(dialog!.args).toEqual({
      filters: [
        { name: "ไฟล์ตั้งค่า tavuro2", extensions: ["tv2"] },
        { name: "ไฟล์ทั้งหมด", extensions: ["*"] },
      ],
      default_path: "/home/user/Documents",
      accept_label: "บันทึก",
      cancel_label: "ยกเลิก",
      replace_label: "แทนที่",
      replace_question: "มีไฟล์ชื่อ “{}” อยู่แล้ว ต้องการแทนที่หรือไม่",
    });
    expect(f.host.state.files["/docs/mine.tv2"]).toBe(JSON.stringify(makeDefaultConfig()));
  });
});

// The defaults as a settings file with `value` (JSON text) in place of every number.
function everyNumberAs(value: string): { text: string; keys: string[] } {
  const keys: string[] = [];
  const marked = JSON.stringify(makeDefaultConfig(), (key, v: unknown) => {
    if (typeof v !== "number") return v;
    keys.push(key);
    return "\u0000";
  });
  return { text: marked.replaceAll('"\\u0000"', value), keys };
}

describe("numbers read from a settings file are held to their ranges", () => {
  const HELD = /^ConfigManager : settings key \[([a-z_.]+)\] holds /;
  const heldKeys = (lines: string[]) => lines.flatMap((l) => HELD.exec(l)?.[1] ?? []);
  const RECT_KEYS = ["window_rect.x", "window_rect.y", "window_rect.w", "window_rect.h"];

  // [every number at, the window rectangle then held (null: the default)]
  it.each<[string, Record<string, number> | null]>([
    // Finite places and sizes larger than any screen stay: the window is fitted to the screen.
    ["1e308", { x: 1e308, y: 1e308, w: 1e308, h: 1e308 }],
    ["-1e308", { x: -1e308, y: -1e308, w: 1000, h: 700 }],
    [
      "123456789012345678901234567890",
      { x: 1.2345678901234568e29, y: 1.2345678901234568e29, w: 1.2345678901234568e29, h: 1.2345678901234568e29 },
    ],
    ["1e999", null],
    ['"NaN"', null],
  ])("a default file with every number at %s starts with the defaults in their place", async (value, rect) => {
    const { text, keys } = everyNumberAs(value);
    const f = await loadFrame({ files: { [DEFAULT_FILE]: text } });
    await f.ConfigManager.initialize();
    const defaults = makeDefaultConfig();
    expect(f.ConfigManager.get()).toEqual({ ...defaults, window_rect: rect ?? defaults.window_rect });
    const lines = await f.logLines();
    // The rectangle's four come first, in the file's order.
    expect(keys.slice(0, 4)).toEqual(["x", "y", "w", "h"]);
    if (value === '"NaN"') {
      // Of the wrong type: the merge keeps the defaults and says so.
      expect(heldKeys(lines)).toEqual([]);
      expect(lines[0]!.split("\n").slice(1)).toHaveLength(keys.length);
    } else {
      const rectHeld = RECT_KEYS.filter((k) => rect === null || rect[k.slice(-1)] !== Number(value));
      expect(heldKeys(lines)).toEqual([...rectHeld, ...keys.slice(4)]);
    }
    expect(f.host.state.files[DEFAULT_FILE]).toBe(text);
    expect(f.host.callsOf("save_text_file")).toHaveLength(0);
  });

  it("holds a valid command-line file and a file opened later, and still refuses what the check refuses", async () => {
    const f = await loadFrame({
      cliArgs: ["/cfg/huge-main.tv2", "/cfg/huge-window-font.tv2"],
      files: {
        "/cfg/huge-main.tv2": '{"main_font_size":1e308}',
        "/cfg/huge-window-font.tv2": '{"misc_window_font_size":1e308,"main_font_size":30}',
        "/cfg/opened.tv2": '{"input_font_size":-1e308,"chat_x":1e999,"main_font_size":40}',
      },
    });
    await f.ConfigManager.initialize();
    expect(f.ConfigManager.get()).toMatchObject({ misc_window_font_size: 14, main_font_size: 30 });
    expect(await f.ConfigManager.load("/cfg/opened.tv2")).toBeUndefined();
    expect(f.ConfigManager.get()).toMatchObject({ input_font_size: 14, chat_x: 40, main_font_size: 40 });
    const lines = await f.logLines();
    expect(lines[0]).toBe("config file /cfg/huge-main.tv2 is invalid :  main_font_size:OutOfRange");
    expect(heldKeys(lines)).toEqual(["misc_window_font_size", "chat_x", "input_font_size"]);
    expect(f.host.callsOf("save_text_file")).toHaveLength(0);
  });
});

describe("ConfigManager in memory", () => {
  it("updateByObject takes matching keys, warns about the others, and get() and getValue() give copies", async () => {
    const f = await loadFrame({});
    expect(f.ConfigManager.updateByObject({ main_x: 10, main_y: "1", nope: true })).toBe(false);
    expect(f.ConfigManager.updateByObject({ main_w: 20 })).toBe(true);
    const copy = f.ConfigManager.get();
    expect([copy.main_x, copy.main_y, copy.main_w]).toEqual([10, 0, 20]);
    copy.window_rect.w = 1;
    copy.fkey_texts[0] = "changed";
    expect(f.ConfigManager.get().window_rect.w).toBe(1000);
    expect(f.ConfigManager.get().fkey_texts[0]).toBe("");
    expect(f.ConfigManager.getValue("main_w")).toBe(20);
    f.ConfigManager.getValue("window_rect").w = 2;
    f.ConfigManager.getValue("fkey_texts")[0] = "changed";
    expect(f.ConfigManager.getValue("window_rect").w).toBe(1000);
    expect(f.ConfigManager.getValue("fkey_texts")[0]).toBe("");
    expect(await f.logLines()).toEqual([
      "ConfigManager.updateByObject : error messages\nkey [main_y] type [string] is not match with base type [number]\nkey [nope] does not exist in base object.",
    ]);
  });

  it("sorts font names by their half-width forms and keeps the names, each once", async () => {
    const f = await loadFrame({});
    const names = ["b", "Ｎoto", "MS Gothic", "Ｂ", "Noto Sans", "a", "Ｍ", "Noto Sans", "b"];
    f.ConfigManager.setFontFamilies(names);
    expect(f.ConfigManager.getFontFamilies()).toEqual(["Ｂ", "Ｍ", "MS Gothic", "Ｎoto", "Noto Sans", "a", "b"]);
    expect(names[0]).toBe("b");
    f.ConfigManager.getFontFamilies().pop();
    expect(f.ConfigManager.getFontFamilies()).toHaveLength(7);
  });
});
