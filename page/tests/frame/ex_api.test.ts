import { afterEach, describe, expect, it, vi } from "vitest";
import { loadFrame, type FrameModules } from "./frame_fixture";

type Api = FrameModules["ExApi"];

afterEach(() => {
  vi.restoreAllMocks();
});

describe("ExApi wrappers that reject pass the host's text unchanged", () => {
  it.each([
    ["addLog", "add_log", (a: Api) => a.addLog(2, "x")],
    ["enumerateFonts", "enumerate_fonts", (a: Api) => a.enumerateFonts()],
    ["enumerateNics", "enumerate_nics", (a: Api) => a.enumerateNics()],
    ["loadTextFile", "load_text_file", (a: Api) => a.loadTextFile("/x")],
    ["tryBindNetwork", "try_bind_network", (a: Api) => a.tryBindNetwork({ ip: "10.0.0.1" }, [])],
    ["tryUnbindNetwork", "try_unbind_network", (a: Api) => a.tryUnbindNetwork()],
    ["tryUpdateHttpContent", "update_http_content", (a: Api) => a.tryUpdateHttpContent({ count: 1, json: "[]" })],
    ["getCliArgs", "cli.arguments", (a: Api) => a.getCliArgs()],
    ["setWindowTitle", "window.set_title", (a: Api) => a.setWindowTitle("t")],
  ])("%s", async (_name, cmd, call) => {
    const text = "origin|Other|a message | with bars";
    const f = await loadFrame({ answers: { [cmd]: { err: text } } });
    await expect(call(f.ExApi)).rejects.toBe(text);
  });
});

describe("ExApi result shaping", () => {
  it("keeps only string font names and gives [] for a non-list", async () => {
    const f = await loadFrame({ fonts: ["A", 1, null, "B"] });
    expect(await f.ExApi.enumerateFonts()).toEqual(["A", "B"]);
    const g = await loadFrame({ fonts: { a: 1 } });
    expect(await g.ExApi.enumerateFonts()).toEqual([]);
  });

  it("turns NicInfo into NicRecord and drops incomplete entries", async () => {
    const good = { name: "eth0", ip: "10.1.2.3", netmask: "255.255.255.0", broadcast: "10.1.2.255" };
    const f = await loadFrame({ nics: [good, { ...good, ip: null }, { name: "x" }, "eth1", null] });
    expect(await f.ExApi.enumerateNics()).toEqual([
      { nic_name: "eth0", ip: "10.1.2.3", netmask: "255.255.255.0", broadcast: "10.1.2.255" },
    ]);
    const g = await loadFrame({ nics: "eth0" });
    expect(await g.ExApi.enumerateNics()).toEqual([]);
  });

  it("getLogDirectory logs a refusal in JSON form and gives null", async () => {
    const f = await loadFrame({ logDirectory: null });
    expect(await f.ExApi.getLogDirectory()).toBeNull();
    expect(await f.logLines()).toEqual(['Failed in getting log directory. info:"Preference path list not found."']);
    const g = await loadFrame({ answers: { get_log_directory: { ok: 7 } } });
    expect(await g.ExApi.getLogDirectory()).toBeNull();
  });

  it("loadTextFile refuses an incomplete result with its own text", async () => {
    const f = await loadFrame({ answers: { load_text_file: { ok: { path: "/a", text: "t" } } } });
    await expect(f.ExApi.loadTextFile("/a")).rejects.toBe("loadTextFile|Other|return value is not FileInfo");
    const g = await loadFrame({ answers: { load_text_file: { ok: null } } });
    await expect(g.ExApi.loadTextFile("/a")).rejects.toBe("loadTextFile|Other|return value is not FileInfo");
    const h = await loadFrame({ files: { "/a": "text" } });
    expect(await h.ExApi.loadTextFile("/a")).toEqual({ path: "/a", encoding: "utf-8", text: "text", changed: false });
  });

  it("saveTextFile clears changed only after the host has written", async () => {
    const f = await loadFrame({});
    const file = { path: "/a", encoding: "utf-8", text: "x", changed: true };
    await f.ExApi.saveTextFile(file);
    expect(file.changed).toBe(false);
    const g = await loadFrame({ answers: { save_text_file: { err: "File::create|NotFound|gone" } } });
    const other = { path: "/b", encoding: "utf-8", text: "x", changed: true };
    await expect(g.ExApi.saveTextFile(other)).rejects.toBe("File::create|NotFound|gone");
    expect(other.changed).toBe(true);
  });

  it.each([[[]], [null], [undefined]])("trySendMessage with %j sends nothing and warns", async (transmits) => {
    const f = await loadFrame({});
    await f.ExApi.trySendMessage(transmits);
    expect(f.host.callsOf("try_send_message")).toHaveLength(0);
    expect(await f.logLines()).toEqual(["ExApi.trySendMessage : empty parameter"]);
  });

  it("the HTTP-server start and stop give the host's text instead of failing", async () => {
    const refusal = "SimpleHttpServer.start|IllegalArgument|port 6633 is reserved";
    const f = await loadFrame({
      answers: { start_http_server: { err: refusal }, stop_http_server: { err: "SimpleHttpServer.stop|Other|x" } },
    });
    expect(await f.ExApi.tryStartHttpServer({ html: "<p>", port: 6633, count: 0, json: "[]" })).toBe(refusal);
    expect(await f.ExApi.tryStopHttpServer()).toBe("SimpleHttpServer.stop|Other|x");
    const g = await loadFrame({});
    expect(await g.ExApi.tryStartHttpServer({ html: "<p>", port: 8080, count: 3, json: "[]" })).toBe("");
    expect(g.host.callsOf("start_http_server")[0]!.args).toEqual({ html: "<p>", port: 8080, count: 3, json: "[]" });
    expect(await g.ExApi.tryStopHttpServer()).toBe("");
  });

  it.each([
    [{ ok: 12 }, { value: 12 }],
    [{ ok: "12" }, { error: { origin: "", category: "", message: '[setZoomAPI] return value is not number: "12"' } }],
    [{ err: "zoom refused" }, { error: { origin: "", category: "", message: "[setZoomAPI] failed : zoom refused" } }],
  ])("setZoomAPI with the host answering %j", async (answer, expected) => {
    const f = await loadFrame({ answers: { set_zoom_api: answer } });
    expect(await f.ExApi.setZoomAPI("https://example.invalid/closedcaption?id=1&token=SECRET")).toEqual(expected);
    expect((await f.logLines()).join("\n")).not.toContain("SECRET");
  });

  it.each([
    [{ ok: "done" }, { value: "done" }, []],
    [{ ok: 5 }, { value: "" }, ["[sendZoomCaption] return value is not string : 5"]],
    [{ err: "a|b|c" }, { error: { origin: "a", category: "b", message: "c" } }, []],
  ])("sendZoomCaption with the host answering %j", async (answer, expected, lines) => {
    const f = await loadFrame({ answers: { send_zoom_caption: answer } });
    expect(await f.ExApi.sendZoomCaption("hello")).toEqual(expected);
    expect(await f.logLines()).toEqual(lines);
  });

  it.each([
    [null, []],
    ["/one.tv2", ["/one.tv2"]],
    [
      ["/a.tv2", "/b.tv2"],
      ["/a.tv2", "/b.tv2"],
    ],
    [7, []],
  ])("getCliArgs of %j", async (answer, expected) => {
    const f = await loadFrame({ answers: { "cli.arguments": { ok: answer } } });
    expect(await f.ExApi.getCliArgs()).toEqual(expected);
  });

  it("readHTMLForServer reads rsrc/index.html of the resource folder and never rejects", async () => {
    const f = await loadFrame({ resourceDir: "/res", files: { "/res/rsrc/index.html": "<html>" } });
    expect(await f.ExApi.readHTMLForServer()).toEqual({ html: "<html>", err: "" });
    const g = await loadFrame({ resourceDir: "/res" });
    expect(await g.ExApi.readHTMLForServer()).toEqual({
      html: "",
      err: "File::open|NotFound|No such file or directory (os error 2)",
    });
  });
});

describe("ExApi window services", () => {
  it("sets the inner size, then the position, in logical pixels", async () => {
    const f = await loadFrame({});
    await f.ExApi.setWindowLogicalRectangle({ x: 10, y: 20, w: 800, h: 600 });
    const calls = f.host.state.calls.map((c) => [c.cmd, c.args]);
    expect(calls).toEqual([
      ["window.set_size", { width: 800, height: 600 }],
      ["window.set_position", { x: 10, y: 20 }],
    ]);
  });

  it("divides the outer rectangle by the scale factor", async () => {
    const f = await loadFrame({
      scaleFactor: 1.5,
      outerPosition: { x: 10, y: 20 },
      outerSize: { width: 800, height: 600 },
    });
    expect(await f.ExApi.getWindowOuterLogicalRectangle()).toEqual({ x: 10, y: 20, w: 800, h: 600 });
  });

  it("asks the three window states one after another", async () => {
    const f = await loadFrame({ fullscreen: true, minimized: true });
    expect(await f.ExApi.getWindowStatus()).toEqual({ isFullscreen: true, isMaximized: false, isMinimized: true });
    expect(f.host.state.calls.map((c) => c.cmd)).toEqual([
      "window.is_fullscreen",
      "window.is_maximized",
      "window.is_minimized",
    ]);
  });

  it("reports moves and resizes at the scale factor of the moment, until unlistened", async () => {
    const f = await loadFrame({ scaleFactor: 2 });
    const changes: unknown[] = [];
    const [unlistenMoved, unlistenResized] = await f.ExApi.setProcedureOnChangeRectangle((c) => {
      changes.push(c);
    });
    f.host.emit("window.moved", { x: 100, y: 40 });
    f.host.emit("window.resized", { width: 1000, height: 500 });
    await vi.waitFor(() => expect(changes).toHaveLength(2));
    expect(changes).toEqual([
      { x: 50, y: 20 },
      { w: 500, h: 250 },
    ]);
    unlistenMoved();
    unlistenResized();
    f.host.emit("window.moved", { x: 1, y: 1 });
    await new Promise((r) => setTimeout(r, 10));
    expect(changes).toHaveLength(2);
  });

  it("the warning question names Yes, No or Cancel, and a box closed without a choice is Cancel", async () => {
    const f = await loadFrame({ chooseAnswers: [0, 1, 2, null] });
    const answers = [];
    for (let i = 0; i < 4; i++) answers.push(await f.ExApi.askYesNoCancel("Save?", "Create new file"));
    expect(answers).toEqual(["yes", "no", "cancel", "cancel"]);
    expect(f.host.callsOf("dialog.choose")[0]!.args).toEqual({
      message: "Save?",
      title: "Create new file",
      kind: "warning",
      buttons: ["Yes", "No", "Cancel"],
    });
  });
});

describe("ExApi file dialogs", () => {
  it("remember the folder of each kind separately", async () => {
    const f = await loadFrame({
      openAnswers: [
        "/cfg/dir/a.tv2",
        null,
        "C:\\pft\\b.txt",
        ["/list/first.txt", "/list/second.txt"],
        "nofolder.txt",
        null,
      ],
    });
    expect(await f.ExApi.trySelectConfigForOpen()).toBe("/cfg/dir/a.tv2");
    // cancelled: the remembered folder stays
    expect(await f.ExApi.trySelectConfigForSave()).toBeNull();
    expect(await f.ExApi.trySelectConfigForOpen()).toBeNull();
    expect(await f.ExApi.trySelectPFTForOpen()).toBe("C:\\pft\\b.txt");
    expect(await f.ExApi.trySelectPFTForOpen()).toBe("/list/first.txt");
    expect(await f.ExApi.trySelectPFTForOpen()).toBe("nofolder.txt");
    // a path without a folder: the dialog starts in its own default place
    expect(await f.ExApi.trySelectPFTForOpen("/given/")).toBeNull();
    const dialogs = f.host.state.calls.filter((c) => c.cmd.startsWith("dialog."));
    expect(dialogs.map((c) => [c.cmd, c.args.default_path])).toEqual([
      ["dialog.open", "/home/user/Documents"],
      ["dialog.save", "/cfg/dir/"],
      ["dialog.open", "/cfg/dir/"],
      ["dialog.open", "/home/user/Documents"],
      ["dialog.open", "C:\\pft\\"],
      ["dialog.open", "/list/"],
      ["dialog.open", "/given/"],
    ]);
    expect(await f.ExApi.trySelectPFTForSave()).toBeNull();
    expect(f.host.callsOf("dialog.save").at(-1)!.args).not.toHaveProperty("default_path");
  });

  it("offer the localised PFT filters for one file", async () => {
    const f = await loadFrame({});
    f.L10n.setLocale("ja");
    await f.ExApi.trySelectPFTForOpen();
    expect(f.host.callsOf("dialog.open")[0]!.args).toEqual({
      directory: false,
      multiple: false,
      filters: [
        { name: "前ロールファイル", extensions: ["txt", "tvt", "tv8"] },
        { name: "全てのファイル", extensions: ["*"] },
      ],
      default_path: "/home/user/Documents",
      accept_label: "開く",
      cancel_label: "キャンセル",
    });
  });

  // [locale, what each box's buttons say]: the error box's one button, the
  // save question's three (Yes the default, Esc Cancel), a save dialog's
  // buttons and its question before replacing a file, the folder dialog's.
  it.each([
    [
      "en",
      "OK",
      ["Yes", "No", "Cancel"],
      ["Save", "Cancel", "Replace"],
      "A file named “{}” already exists. Do you want to replace it?",
      "Select",
    ],
    [
      "ja",
      "OK",
      ["はい", "いいえ", "キャンセル"],
      ["保存", "キャンセル", "置き換える"],
      "「{}」という名前のファイルは既にあります。置き換えますか？",
      "選択",
    ],
    ["th", "ตกลง", ["ใช่", "ไม่ใช่", "ยกเลิก"], ["บันทึก", "ยกเลิก", "แทนที่"], "มีไฟล์ชื่อ “{}” อยู่แล้ว ต้องการแทนที่หรือไม่", "เลือก"],
  ])(
    "in %s every box names its buttons in the window's language",
    async (locale, ok, question, save, replace, folder) => {
      const f = await loadFrame({ answers: { "dialog.choose": { ok: null } } });
      f.L10n.setLocale(locale);
      await f.ExApi.showErrorDialog("message", "Error");
      expect(f.host.callsOf("dialog.message")[0]!.args).toMatchObject({ kind: "error", ok_label: ok });
      expect(await f.ExApi.askYesNoCancel("question", "title")).toBe("cancel");
      expect(f.host.callsOf("dialog.choose")[0]!.args).toMatchObject({ kind: "warning", buttons: question });
      await f.ExApi.trySelectConfigForSave();
      await f.ExApi.saveSessionLogAs({ log: "display", name: "log.txt", at: 0, text: "" });
      const saves = [...f.host.callsOf("dialog.save"), ...f.host.callsOf("save_session_log_as")];
      expect(saves).toHaveLength(2);
      for (const call of saves) {
        expect(call.args).toMatchObject({
          accept_label: save[0],
          cancel_label: save[1],
          replace_label: save[2],
          replace_question: replace,
        });
      }
      await f.ExApi.trySelectLogFolder();
      expect(f.host.callsOf("dialog.open")[0]!.args).toMatchObject({
        directory: true,
        accept_label: folder,
        cancel_label: save[1],
      });
    },
  );
});

describe("ExApi.listenNicState", () => {
  it("hands on the card's changes of the known form only", async () => {
    const f = await loadFrame({});
    const got: unknown[] = [];
    const stop = f.ExApi.listenNicState((change) => void got.push(change));
    const emit = (payload: unknown) => f.host.emit("nic_state", payload as never);
    emit({ state: "gone", name: "eth0", ip: "10.0.0.1" });
    for (const odd of [{ state: "away", name: "eth0", ip: "10.0.0.1" }, { state: "back", name: 1, ip: "x" }, null, []])
      emit(odd);
    emit({ state: "back", name: "eth0", ip: "10.0.0.1", more: true });
    stop();
    emit({ state: "gone", name: "eth0", ip: "10.0.0.1" });
    expect(got).toEqual([
      { state: "gone", name: "eth0", ip: "10.0.0.1" },
      { state: "back", name: "eth0", ip: "10.0.0.1" },
    ]);
  });
});
