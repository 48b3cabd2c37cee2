// The log-in dialog and the page's start-up and shut-down around it, on the
// page as it starts, against the fake host.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { FakeHostCall, FakeHostOptions } from "./fake_host";
import { answerHeld, emitHostEvent, fakeHostState, screenshot } from "./support/browser_fixture";
import { useBrowserFixture } from "./support/logged_in_page";

const VIEW = { width: 1000, height: 700 };
const ETH0 = { name: "Intel Ethernet", ip: "192.168.1.10", netmask: "255.255.255.0", broadcast: "192.168.1.255" };
const WLAN = { name: "Wireless", ip: "10.0.0.5", netmask: "255.0.0.0", broadcast: "10.255.255.255" };
const SETTINGS_PATH = "/cfg/start.tv2";

const OCCUPIED = "The network port is occupied by other application.\nSelect another channel and login.";
const NETWORK_ERROR = "Network error occurs. Make sure network connection.";

type HostGlobal = { __fakeHost: { state: { calls: FakeHostCall[]; logs: { message: string }[]; closed: boolean } } };

// The fake host started with these cards and, when given, a settings file
// named on the command line.
function host(nics: unknown[], settings?: Record<string, unknown>, more: FakeHostOptions = {}): FakeHostOptions {
  if (settings === undefined) return { nics, ...more };
  return { nics, cliArgs: [SETTINGS_PATH], files: { [SETTINGS_PATH]: JSON.stringify(settings) }, ...more };
}

async function logMessages(page: Page): Promise<string[]> {
  return (await fakeHostState(page)).logs.map((l) => l.message);
}

function waitForLog(page: Page, message: string): Promise<unknown> {
  return page.waitForFunction(
    (m) => (globalThis as unknown as HostGlobal).__fakeHost.state.logs.some((l) => l.message === m),
    message,
  );
}

function waitForCall(page: Page, cmd: string): Promise<unknown> {
  return page.waitForFunction(
    (c) => (globalThis as unknown as HostGlobal).__fakeHost.state.calls.some((x) => x.cmd === c),
    cmd,
  );
}

// Presses the mouse button on the element, and holds it.
async function pressOn(page: Page, selector: string): Promise<void> {
  const box = (await page.locator(selector).boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
}

async function callsOf(page: Page, cmd: string): Promise<FakeHostCall[]> {
  return (await fakeHostState(page)).calls.filter((c) => c.cmd === cmd);
}

// What the dialog shows and has selected.
function dialogState(page: Page) {
  return page.evaluate(() => {
    const select = (id: string) => document.getElementById(id) as HTMLSelectElement;
    const options = (id: string) => Array.from(select(id).options).map((o) => ({ value: o.value, text: o.text }));
    const handle = document.getElementById("login-handle") as HTMLInputElement;
    return {
      open: (document.getElementById("login") as HTMLDialogElement).open,
      nics: options("login-nics"),
      nic: select("login-nics").selectedIndex,
      name: handle.value,
      channel: select("login-channel").value,
      group: select("login-group").value,
      focused: document.activeElement?.id,
    };
  });
}

describe("log-in, start-up and shut-down in the browser", () => {
  const fixture = useBrowserFixture();

  describe("the log-in dialog", () => {
    it("opens at start with one card and no saved name: its markup, texts and look", async () => {
      const page = await fixture().open(host([ETH0]), VIEW);
      await page.waitForSelector("#login[open]");
      const state = await dialogState(page);
      expect(state).toMatchObject({
        nics: [{ value: "192.168.1.10 Intel Ethernet", text: "192.168.1.10 Intel Ethernet" }],
        nic: 0,
        name: "",
        channel: "1",
        group: "A",
        focused: "login-login",
      });
      const markup = await page.evaluate(() => {
        const texts = (selector: string) => Array.from(document.querySelectorAll(selector)).map((e) => e.textContent);
        const handle = document.getElementById("login-handle") as HTMLInputElement;
        const dialog = document.getElementById("login")!;
        const style = getComputedStyle(dialog);
        const cell = getComputedStyle(dialog.querySelector("td")!);
        const caption = getComputedStyle(dialog.querySelector("caption")!);
        // a length in em of the element's own font size
        const em = (length: string, of: CSSStyleDeclaration) =>
          Math.round((parseFloat(length) / parseFloat(of.fontSize)) * 100) / 100;
        return {
          form: dialog.querySelector("form")!.method,
          caption: texts("#login-info caption"),
          labels: texts("#login-info label"),
          channels: texts("#login-channel option"),
          groups: texts("#login-group option").join(""),
          buttons: Array.from(dialog.querySelectorAll("button")).map((b) => [b.id, b.value, b.textContent]),
          handle: [handle.type, handle.autocomplete, handle.spellcheck],
          look: [
            style.borderStyle,
            em(style.padding, style),
            style.color,
            style.backgroundColor,
            dialog.getBoundingClientRect().width >= innerWidth / 2,
          ],
          backdrop: getComputedStyle(dialog, "::backdrop").backgroundColor,
          captionLook: [caption.color, caption.backgroundColor],
          cell: em(cell.padding, cell),
        };
      });
      expect(markup).toEqual({
        form: "dialog",
        caption: ["Login"],
        labels: ["LAN card", "Name", "Channel", "Group"],
        channels: Array.from({ length: 12 }, (_, i) => String(i + 1)),
        groups: "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
        buttons: [
          ["login-login", "Login", "Login"],
          ["login-cancel", "Cancel", "Cancel"],
        ],
        handle: ["text", "off", false],
        look: ["none", 0.2, "rgb(255, 255, 255)", "rgb(0, 0, 96)", true],
        backdrop: "rgba(0, 0, 0, 0.7)",
        captionLook: ["rgb(0, 0, 0)", "rgb(224, 224, 224)"],
        cell: 0.5,
      });
      await screenshot(page, "login-dialog.png");
      await page.context().close();
    });

    it("shows its texts in the page's language", async () => {
      const page = await fixture().open(host([], { misc_locale: "ja" }), VIEW);
      await page.keyboard.press("Control+l");
      await page.waitForSelector("#login[open]");
      const texts = await page.evaluate(() =>
        [
          "login-caption",
          "login-nics-label",
          "login-handle-label",
          "login-channel-label",
          "login-group-label",
          "login-login",
          "login-cancel",
          "login-nics",
        ].map((id) => document.getElementById(id)!.textContent),
      );
      expect(texts).toEqual([
        "ログイン",
        "LANカード",
        "名前",
        "チャンネル",
        "班",
        "ログイン",
        "キャンセル",
        "（接続可能なLANがありません）",
      ]);
      await page.context().close();
    });

    it.each([
      [
        "the saved card, channel 12 and group Z",
        { comm_nic: "Wireless", comm_channel: 11, comm_group: "Z" },
        1,
        "12",
        "Z",
      ],
      [
        "the first card when the saved one is not listed",
        { comm_nic: "Gone", comm_channel: 0, comm_group: "C" },
        0,
        "1",
        "C",
      ],
    ])("preselects %s from the settings", async (_name, settings, nic, channel, group) => {
      const page = await fixture().open(host([ETH0, WLAN], { comm_name: "はなこ", ...settings }), VIEW);
      await page.waitForSelector("#login[open]");
      expect(await dialogState(page)).toMatchObject({ nic, name: "はなこ", channel, group, focused: "login-login" });
      await page.context().close();
    });

    it("logs in with what is preselected on Enter, and names the log-in in the window title", async () => {
      const settings = { comm_name: "はなこ", comm_nic: "Wireless", comm_channel: 11, comm_group: "Z" };
      const page = await fixture().open(host([ETH0, WLAN], settings), VIEW);
      await page.waitForSelector("#login[open]");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.title.endsWith("[はなこ] Channel [12], Group [Z]"));
      const [bind] = await callsOf(page, "try_bind_network");
      expect(bind!.args.conn).toEqual({ ip: "10.0.0.5" });
      expect((bind!.args.ports as { port: number }[]).map((p) => p.port)).toEqual([
        6644, 7811, 7813, 7818, 7821, 7822, 7823, 7824, 7827, 7834, 7835,
      ]);
      expect((await fakeHostState(page)).title).toBe("tavuro2 0.29.0 [はなこ] Channel [12], Group [Z]");
      expect(await dialogState(page)).toMatchObject({ open: false });
      const messages = await logMessages(page);
      expect(messages).toContain("DialogLogin.showModal NIC(Wireless) -> index(found)=1");
      expect(messages).toContain("login button pressed : NIC (ip:10.0.0.5 name:Wireless)");
      await page.context().close();
    });

    it("logs in with a changed name, channel and group, and keeps them in the settings", async () => {
      const page = await fixture().open(host([ETH0], undefined, { saveAnswers: ["/cfg/saved.tv2"] }), VIEW);
      await page.waitForSelector("#login[open]");
      await page.fill("#login-handle", "taro");
      await page.selectOption("#login-channel", "3");
      await page.selectOption("#login-group", "B");
      await page.focus("#login-handle");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.title.endsWith("[taro] Channel [3], Group [B]"));
      await page.keyboard.press("Control+s");
      await page.waitForFunction(
        () =>
          (globalThis as unknown as { __fakeHost: { state: { files: Record<string, string> } } }).__fakeHost.state
            .files["/cfg/saved.tv2"] !== undefined,
      );
      const saved = JSON.parse((await fakeHostState(page)).files["/cfg/saved.tv2"]!) as Record<string, unknown>;
      expect(saved).toMatchObject({ comm_name: "taro", comm_nic: "Intel Ethernet", comm_channel: 2, comm_group: "B" });
      await page.context().close();
    });

    it.each([
      ["Esc", (page: Page) => page.keyboard.press("Escape"), "login dialog closed. returnValue=[]"],
      ["Cancel", (page: Page) => page.click("#login-cancel"), "login dialog closed. returnValue=[Cancel]"],
    ])("%s closes it and keeps the member logged in", async (_name, close, line) => {
      const page = await fixture().open(host([ETH0], { comm_name: "taker1" }), VIEW);
      await page.waitForFunction(() => document.title.endsWith("[taker1] Channel [1], Group [A]"));
      await page.keyboard.press("Control+l");
      await page.waitForSelector("#login[open]");
      expect(await dialogState(page)).toMatchObject({ name: "taker1", focused: "login-login" });
      await close(page);
      await waitForLog(page, "login dialog cancelled.");
      expect(await dialogState(page)).toMatchObject({ open: false });
      expect(await logMessages(page)).toContain(line);
      expect(await callsOf(page, "try_unbind_network")).toEqual([]);
      expect(await callsOf(page, "try_bind_network")).toHaveLength(1);
      expect(await page.evaluate(() => document.title)).toBe("tavuro2 0.29.0 [taker1] Channel [1], Group [A]");
      await page.context().close();
    });

    it("with no card opens on Ctrl+L with the one offline entry, and Login there stays offline", async () => {
      const page = await fixture().open(host([]), VIEW);
      expect(await dialogState(page)).toMatchObject({ open: false });
      await page.keyboard.press("Control+l");
      await page.waitForSelector("#login[open]");
      expect(await dialogState(page)).toMatchObject({ nics: [{ value: "", text: "(No Network Available)" }] });
      await page.keyboard.press("Enter");
      await waitForLog(page, "login dialog OKed but no NIC selected.");
      expect(await logMessages(page)).toContain("login button pressed (no NIC = offline)");
      expect(await callsOf(page, "try_bind_network")).toEqual([]);
      await page.context().close();
    });

    it("selects the typed name with Ctrl+A in the name field, and keeps it on Ctrl+L while open", async () => {
      const page = await fixture().open(host([ETH0]), VIEW);
      await page.waitForSelector("#login[open]");
      await page.fill("#login-handle", "hanako");
      await page.keyboard.press("Control+a");
      await page.keyboard.type("taro");
      expect(await page.inputValue("#login-handle")).toBe("taro");
      await page.keyboard.press("Control+l");
      await waitForLog(page, "invokeLoginDialog : invoke nic enumeration...");
      await page.waitForFunction(
        () =>
          (globalThis as unknown as HostGlobal).__fakeHost.state.calls.filter((c) => c.cmd === "enumerate_nics")
            .length === 2,
      );
      // The fake host answers at once: its answer is handled before the next task.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      expect(await dialogState(page)).toMatchObject({ open: true, name: "taro" });
      await page.context().close();
    });
  });

  describe("the log-in's error boxes", () => {
    it.each<[string, FakeHostOptions["answers"], string]>([
      [
        "the card listing refused",
        { enumerate_nics: { err: "nic_manager|InvalidData|getifaddrs failed" } },
        "Error in enumerating network interfaces.",
      ],
      [
        "a port of the channel in use",
        { try_bind_network: { err: "bind|AddrInUse|Address already in use (os error 98)" } },
        OCCUPIED,
      ],
      [
        "the bind refused otherwise",
        { try_bind_network: { err: "bind|AddrNotAvailable|Cannot assign requested address (os error 99)" } },
        NETWORK_ERROR,
      ],
      [
        "the log-in messages not sent",
        { try_send_message: { err: "send_to|NetworkUnreachable|Network is unreachable (os error 101)" } },
        NETWORK_ERROR,
      ],
    ])("%s at start-up", async (_name, answers, message) => {
      const page = await fixture().open(host([ETH0], { comm_name: "taker1" }, { answers }), VIEW);
      const boxes = await callsOf(page, "dialog.message");
      expect(boxes.map((b) => b.args)).toEqual([{ message, title: "Error", kind: "error", ok_label: "OK" }]);
      await page.context().close();
    });

    it("leaves the member offline after a refused bind, and Ctrl+L tries again", async () => {
      const page = await fixture().open(
        host([ETH0], { comm_name: "taker1" }, { answers: { try_bind_network: { err: "bind|AddrInUse|in use" } } }),
        VIEW,
      );
      expect(await page.evaluate(() => document.title)).toBe("tavuro2 0.29.0");
      await page.keyboard.press("Control+l");
      await page.waitForSelector("#login[open]");
      await page.keyboard.press("Enter");
      await page.waitForFunction(
        () =>
          (globalThis as unknown as HostGlobal).__fakeHost.state.calls.filter((c) => c.cmd === "dialog.message")
            .length === 2,
      );
      expect(await callsOf(page, "try_bind_network")).toHaveLength(2);
      await page.context().close();
    });
  });

  describe("the page's start-up and shut-down", () => {
    it("logs in at once with one card and a saved name, before it ends the start-up", async () => {
      const page = await fixture().open(host([ETH0], { comm_name: "taker1", comm_nic: "Other" }), VIEW);
      const state = await fakeHostState(page);
      const watched = ["enumerate_fonts", "enumerate_nics", "try_bind_network", "try_send_message"];
      // what went out before the start-up had ended: the IPtalk request,
      // then the native L 300 ms later (a heartbeat or the current input may
      // follow on a slow machine)
      const order = state.calls
        .filter((c) => watched.includes(c.cmd))
        .map((c) => {
          const [sent] = (c.args.transmits as { conntype: number; message: string }[] | undefined) ?? [];
          return sent === undefined ? c.cmd : `${sent.conntype} ${sent.message.slice(0, 10)}`;
        });
      expect(order.slice(0, 5)).toEqual([
        "enumerate_fonts",
        "enumerate_nics",
        "try_bind_network",
        "6722 192.168.1.",
        expect.stringMatching(/^6633 A\d{8}L$/),
      ]);
      const messages = state.logs.map((l) => l.message);
      const at = (m: string) => messages.indexOf(m);
      expect(at("Fonts enumeration : 1 fonts found.")).toBeLessThan(
        at("selectInitialNetworkSetting : invoke nic enumeration..."),
      );
      expect(at("selectInitialNetworkSetting : invoke nic enumeration...")).toBeLessThan(
        at("Single NIC found. login..."),
      );
      expect(at("Single NIC found. login...")).toBeLessThan(at("NetManager::tryBind success"));
      expect(await dialogState(page)).toMatchObject({ open: false });
      await page.context().close();
    });

    // While the bind waits, the note-taker chooses a place for the keyboard
    // (a key, a click, a press of the mouse released only after the log-in
    // has ended) and types half a line there; the rest after the log-in.
    it.each<[string, "start-up" | "dialog", (page: Page) => Promise<unknown>, string, string]>([
      ["puts the focus into the input line when no key chose a pane", "start-up", async () => undefined, "", "input-1"],
      // what is typed after Ctrl+R stays a chat line, none of it a caption
      [
        "keeps the focus in the chat input that Ctrl+R chose while the log-in was under way",
        "start-up",
        (page) => page.keyboard.press("Control+r"),
        "",
        "chat-input",
      ],
      [
        "keeps the focus in an F-key field whose click began while the log-in was under way",
        "start-up",
        (page) => pressOn(page, "#fkey03"),
        "up",
        "fkey03",
      ],
      [
        "keeps the focus in an F-key field clicked after Login in the dialog",
        "dialog",
        (page) => page.click("#fkey03"),
        "",
        "fkey03",
      ],
      [
        "keeps the focus in the prepared-text editor clicked after Login in the dialog",
        "dialog",
        (page) => page.click("#pft1-text"),
        "",
        "pft1-text",
      ],
    ])("at its end %s", async (_name, path, choose, release, focused) => {
      const page = await fixture().open(
        host(path === "dialog" ? [ETH0, WLAN] : [ETH0], { comm_name: "taker1" }, { held: ["try_bind_network"] }),
        VIEW,
        false,
      );
      if (path === "dialog") {
        await page.waitForSelector("#login[open]");
        await page.keyboard.press("Enter");
      }
      await waitForCall(page, "try_bind_network");
      await choose(page);
      const typed = focused === "input-1" ? "" : "half a ";
      await page.keyboard.type(typed);
      await answerHeld(page, "try_bind_network", { ok: null });
      await page.waitForSelector("body[data-started=true]");
      // The native log-in goes out last.
      await page.waitForFunction(() =>
        (globalThis as unknown as HostGlobal).__fakeHost.state.calls.some(
          (c) =>
            c.cmd === "try_send_message" && /^A\d{8}L/.test((c.args.transmits as { message: string }[])[0]!.message),
        ),
      );
      if (release === "up") await page.mouse.up();
      if (typed !== "") await page.keyboard.type("line");
      const state = await page.evaluate(() => ({
        focused: document.activeElement?.id,
        input: (document.getElementById("input-1") as HTMLInputElement).value,
        chosen: (document.activeElement as HTMLInputElement | null)?.value,
      }));
      expect(state).toEqual({ focused, input: "", chosen: typed === "" ? "" : "half a line" });
      await page.context().close();
    });

    it("logs off and unbinds before the window closes", async () => {
      const page = await fixture().open(host([ETH0], { comm_name: "taker1" }), VIEW);
      await emitHostEvent(page, "window.close_requested", {});
      await page.waitForFunction(() => (globalThis as unknown as HostGlobal).__fakeHost.state.closed);
      const state = await fakeHostState(page);
      const cmds = state.calls.map((c) => c.cmd);
      const close = cmds.lastIndexOf("window.close");
      const unbind = cmds.lastIndexOf("try_unbind_network");
      // the native log-off: group A, the time of day, type F, no body
      const logoff = state.calls.findIndex(
        (c) =>
          c.cmd === "try_send_message" && /^A\d{8}F0000/.test((c.args.transmits as { message: string }[])[0]!.message),
      );
      expect(close).toBe(cmds.length - 1);
      expect(unbind).toBeLessThan(close);
      expect(logoff).toBeGreaterThan(-1);
      expect(logoff).toBeLessThan(unbind);
      const messages = state.logs.map((l) => l.message);
      expect(messages.indexOf("finalize begins.")).toBeLessThan(messages.indexOf("NetManager::tryDisconnect begins."));
      expect(messages.at(-1)).toBe("finalize finished.");
      await page.context().close();
    });

    it.each<[string, FakeHostOptions, boolean]>([
      // the start-up never gets past the font listing
      ["a close request during the start-up", { held: ["enumerate_fonts"] }, false],
      ["a refused unbind", { answers: { try_unbind_network: { err: "State.write|x|y" } } }, true],
      // every title change fails, the one after the unbind too
      ["a window-title change the host refuses", { answers: { "window.set_title": { err: "window gone" } } }, true],
    ])("closes the window after %s", async (_name, more, started) => {
      const page = await fixture().open(host([ETH0], { comm_name: "taker1" }, more), VIEW, started);
      if (!started) await waitForCall(page, "enumerate_fonts");
      await emitHostEvent(page, "window.close_requested", {});
      await page.waitForFunction(() => (globalThis as unknown as HostGlobal).__fakeHost.state.closed);
      expect((await logMessages(page)).filter((m) => m.startsWith("finalize "))).toEqual([
        "finalize begins.",
        "finalize finished.",
      ]);
      await page.context().close();
    });

    it("runs the shut-down once for two close requests", async () => {
      const page = await fixture().open(host([ETH0], { comm_name: "taker1" }), VIEW);
      await emitHostEvent(page, "window.close_requested", {});
      await emitHostEvent(page, "window.close_requested", {});
      await page.waitForFunction(() => (globalThis as unknown as HostGlobal).__fakeHost.state.closed);
      const messages = await logMessages(page);
      expect(messages.filter((m) => m === "finalize begins.")).toHaveLength(1);
      expect(await callsOf(page, "try_unbind_network")).toHaveLength(1);
      expect(await callsOf(page, "window.close")).toHaveLength(1);
      await page.context().close();
    });

    it("goes on with an empty font list when the host refuses the listing", async () => {
      const page = await fixture().open(host([ETH0], undefined, { fontsError: "enumerate_fonts failed" }), VIEW);
      // the network is chosen and the keys work
      await page.waitForSelector("#login[open]");
      expect(await logMessages(page)).toContain('start-up: fonts failed : "enumerate_fonts failed"');
      await page.keyboard.press("Escape");
      await waitForLog(page, "login dialog cancelled.");
      await page.keyboard.press("Control+l");
      await page.waitForSelector("#login[open]");
      await page.context().close();
    });
  });
});
