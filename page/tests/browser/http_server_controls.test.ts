// The web-server controls of the settings dialog, driven by keys and clicks
// in Chromium against the fake host: what the fields accept, the start with
// its addresses and the reader page in the given language, the refusals, the
// stop, and the stop in the shut-down.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import type { FakeHostOptions } from "./fake_host";
import { emitHostEvent, fakeHostState, screenshot } from "./support/browser_fixture";
import { useBrowserFixture } from "./support/logged_in_page";
import { openAdvancedSettings, waitForSettings } from "./support/settings_dialog";

const RESOURCES = "/usr/share/tavuro2";
const READER_PAGE = `${RESOURCES}/rsrc/index.html`;
const CARDS = [
  { name: "eth0", ip: "192.168.1.5", netmask: "255.255.255.0", broadcast: "192.168.1.255" },
  { name: "wlan0", ip: "10.0.0.7", netmask: "255.0.0.0", broadcast: "10.255.255.255" },
];
const HOST: FakeHostOptions = {
  nics: CARDS,
  resourceDir: RESOURCES,
  files: { [READER_PAGE]: '<html lang="%LANG%"><title>%LANG%</title>' },
};

interface Controls {
  enabled: boolean;
  checked: boolean;
  uris: string;
  port: string;
  lang: string;
  readOnly: [boolean, boolean];
}

function controls(page: Page): Promise<Controls> {
  return page.evaluate(() => {
    const input = (id: string) => document.getElementById(id) as HTMLInputElement;
    const box = input("config-misc-http-server");
    const port = input("config-misc-http-server-port");
    const lang = input("config-misc-http-server-lang");
    return {
      enabled: !box.disabled,
      checked: box.checked,
      uris: (document.getElementById("config-misc-http-server-uris") as HTMLTextAreaElement).value,
      port: port.value,
      lang: lang.value,
      readOnly: [port.readOnly, lang.readOnly] as [boolean, boolean],
    };
  });
}

async function logs(page: Page): Promise<string[]> {
  return (await fakeHostState(page)).logs.map((l) => l.message);
}

async function waitForLog(page: Page, line: string): Promise<void> {
  await expect.poll(() => logs(page), { timeout: 15000 }).toContain(line);
}

async function closeDialog(page: Page): Promise<void> {
  await page.keyboard.press("Escape");
  await waitForSettings(page, false);
}

describe("the web-server controls of the settings dialog", () => {
  const fixture = useBrowserFixture();

  it("accept a port from 1 to 65535 and a language code of letters, digits and hyphens", async () => {
    const page = await fixture().open(HOST);
    await openAdvancedSettings(page);
    // The language field takes the browser's language at the first opening.
    expect(await controls(page)).toMatchObject({
      enabled: true,
      checked: false,
      port: "8080",
      lang: "en-US",
      uris: "",
    });

    // Types each text into the field; the box is enabled after it or not.
    const expectEnabled = async (field: Locator, what: string, cases: readonly (readonly [string, boolean])[]) => {
      for (const [typed, enabled] of cases) {
        await field.fill(typed);
        expect((await controls(page)).enabled, `${what} "${typed}"`).toBe(enabled);
      }
    };
    const port = page.locator("#config-misc-http-server-port");
    await expectEnabled(port, "port", [
      ["0", false],
      ["1", true],
      ["65536", false],
      ["", false],
      ["-5", false],
      ["65535", true],
    ]);
    const lang = page.locator("#config-misc-http-server-lang");
    await expectEnabled(lang, "language", [
      ["en_US", false],
      ["en US", false],
      // No code: the reader page takes each reader's browser language.
      ["", true],
      ["zh-Hant-TW", true],
      ["ja", true],
    ]);

    // Each field's handler looks at its own field only: a port typed after a
    // bad language code enables the box, and the start is refused.
    await lang.fill("en_US");
    await port.fill("8080");
    expect((await controls(page)).enabled).toBe(true);
    await page.click("#config-misc-http-server");
    await waitForLog(page, "Lang [en_US] is not valid format");
    expect(await controls(page)).toMatchObject({ checked: false, readOnly: [false, false], uris: "" });
    expect((await fakeHostState(page)).calls.map((c) => c.cmd)).not.toContain("start_http_server");
    await page.context().close();
  });

  it("start the server with the reader page in the language, show its addresses and stop it again", async () => {
    const page = await fixture().open(HOST);
    await openAdvancedSettings(page);
    await page.locator("#config-misc-http-server-lang").fill("ja");
    await page.click("#config-misc-http-server");
    await waitForLog(page, "[DialogConfig] http-server started");
    expect(await controls(page)).toMatchObject({
      checked: true,
      uris: "http://192.168.1.5:8080\nhttp://10.0.0.7:8080",
      readOnly: [true, true],
    });
    const [start] = (await fakeHostState(page)).calls.filter((c) => c.cmd === "start_http_server");
    expect(start!.args).toEqual({
      html: '<html lang="ja"><title>ja</title>',
      port: 8080,
      count: 1,
      json: '{"c":1,"j":[],"s":0,"p":[],"e":-1}',
    });
    await screenshot(page, "http-server-controls-running.png");

    // The fields are no settings: they keep what they hold from one opening to the next.
    await closeDialog(page);
    await openAdvancedSettings(page);
    expect(await controls(page)).toMatchObject({ checked: true, lang: "ja", port: "8080", readOnly: [true, true] });

    await page.click("#config-misc-http-server");
    await waitForLog(page, "[DialogConfig] http-server stopped.");
    expect(await controls(page)).toMatchObject({ checked: false, uris: "", readOnly: [false, false] });
    expect((await fakeHostState(page)).calls.filter((c) => c.cmd === "stop_http_server")).toHaveLength(1);
    expect(await logs(page)).toEqual(
      expect.arrayContaining([
        "[DialogConfig] http-server starting...",
        "[DialogConfig] http-server started",
        "[DialogConfig] http-server stopping...",
      ]),
    );
    await page.context().close();
  });

  // The box lies far down the scrolled controls: ticking it must not scroll
  // the dialog itself, which would push its title bar (Config, Open, Save
  // and the close button) out of view.
  it("keep the dialog's title bar in place while the box is ticked and unticked", async () => {
    const page = await fixture().open(HOST);
    await openAdvancedSettings(page);
    const titleBar = () =>
      page.evaluate(() => {
        const dialog = document.getElementById("config")!;
        const title = document.getElementById("config-title")!.getBoundingClientRect();
        return { offset: title.top - dialog.getBoundingClientRect().top, dialogScroll: dialog.scrollTop };
      });
    const before = await titleBar();
    for (const done of ["[DialogConfig] http-server started", "[DialogConfig] http-server stopped."]) {
      // The box is drawn by its label, which a person clicks.
      await page.click("label[for=config-misc-http-server]");
      await waitForLog(page, done);
      expect(await titleBar(), done).toEqual(before);
    }
    await page.context().close();
  });

  it.each([
    [
      "the port is held by another program",
      {
        answers: {
          start_http_server: { err: "SimpleHttpServer.start(bind)|AddrInUse|Address already in use (os error 98)" },
        },
      },
      "SimpleHttpServer.start(bind)|AddrInUse|Address already in use (os error 98)",
      "The web server could not be started.\nThe port is used by another program: choose another port number.\n\nAddress already in use (os error 98)",
    ],
    [
      "the port is refused",
      {
        answers: {
          start_http_server: {
            err: "SimpleHttpServer.start|IllegalArgument|port 6640 cannot be assigned. (you cannot assign zero, 6633-6644 and 6711-7910)",
          },
        },
      },
      "SimpleHttpServer.start|IllegalArgument|port 6640 cannot be assigned. (you cannot assign zero, 6633-6644 and 6711-7910)",
      "The web server could not be started.\n\nport 6640 cannot be assigned. (you cannot assign zero, 6633-6644 and 6711-7910)",
    ],
    [
      "the reader page is missing",
      { files: {} },
      "File::open|NotFound|No such file or directory (os error 2)",
      "The web server could not be started.\n\nNo such file or directory (os error 2)",
    ],
  ])(
    "show why in a message box, untick the box and keep the fields editable when %s",
    async (_case, options, reason, shown) => {
      const page = await fixture().open({ ...HOST, ...options });
      await openAdvancedSettings(page);
      await page.click("#config-misc-http-server");
      await waitForLog(page, `[DialogConfig] http-server failed to start : ${reason}`);
      await expect
        .poll(async () =>
          (await fakeHostState(page)).calls.filter((c) => c.cmd === "dialog.message").map((c) => c.args),
        )
        .toEqual([{ message: shown, title: "Error", kind: "error", ok_label: "OK" }]);
      expect(await controls(page)).toMatchObject({ checked: false, enabled: true, uris: "", readOnly: [false, false] });
      expect((await fakeHostState(page)).calls.map((c) => c.cmd)).not.toContain("stop_http_server");
      // The box ticks again for the next try.
      await page.click("#config-misc-http-server");
      await expect
        .poll(async () => (await fakeHostState(page)).calls.filter((c) => c.cmd === "dialog.message"))
        .toHaveLength(2);
      await page.context().close();
    },
  );

  it("tell why in the dialog's language", async () => {
    const page = await fixture().open({
      ...HOST,
      cliArgs: ["/tmp/ja.tv2"],
      files: { ...HOST.files, "/tmp/ja.tv2": JSON.stringify({ misc_locale: "ja" }) },
      answers: {
        start_http_server: { err: "SimpleHttpServer.start(bind)|AddrInUse|アドレスは既に使用中です (os error 98)" },
      },
    });
    await openAdvancedSettings(page);
    await page.click("#config-misc-http-server");
    await expect
      .poll(async () => (await fakeHostState(page)).calls.filter((c) => c.cmd === "dialog.message").map((c) => c.args))
      .toEqual([
        {
          message:
            "簡易Webサーバーを開始できませんでした。\nこのポートは別のプログラムに使われています。別のポート番号を指定してください。\n\nアドレスは既に使用中です (os error 98)",
          title: "エラー",
          kind: "error",
          ok_label: "OK",
        },
      ]);
    await page.context().close();
  });

  it("start empty when the browser's language is no language, and serve the reader page without one", async () => {
    // With LANG=C the web view's language is "C".
    const page = await fixture().open(HOST, undefined, true, async (context) => {
      await context.addInitScript(() => {
        Object.defineProperty(navigator, "languages", { get: () => ["C"] });
        Object.defineProperty(navigator, "language", { get: () => "C" });
      });
    });
    await openAdvancedSettings(page);
    expect(await controls(page)).toMatchObject({ enabled: true, lang: "" });
    await page.click("#config-misc-http-server");
    await waitForLog(page, "[DialogConfig] http-server started");
    const [start] = (await fakeHostState(page)).calls.filter((c) => c.cmd === "start_http_server");
    expect(start!.args.html).toBe('<html lang=""><title></title>');
    await page.context().close();
  });

  it("stop the server when the box is unchecked while the start still waits for the host", async () => {
    const page = await fixture().open(HOST);
    await openAdvancedSettings(page);
    // Both changes in one go, before the start has heard back from the host.
    await page.evaluate(() => {
      const box = document.getElementById("config-misc-http-server") as HTMLInputElement;
      box.click();
      box.click();
    });
    await waitForLog(page, "[DialogConfig] http-server stopped.");
    const messages = await logs(page);
    expect(messages.indexOf("[DialogConfig] http-server started")).toBeLessThan(
      messages.indexOf("[DialogConfig] http-server stopped."),
    );
    expect((await fakeHostState(page)).calls.filter((c) => c.cmd === "stop_http_server")).toHaveLength(1);
    expect(await controls(page)).toMatchObject({ checked: false, uris: "", readOnly: [false, false] });
    await page.context().close();
  });

  it("stop a running server when the window closes, before it is closed", async () => {
    const page = await fixture().open(HOST);
    await openAdvancedSettings(page);
    await page.click("#config-misc-http-server");
    await waitForLog(page, "[DialogConfig] http-server started");
    await closeDialog(page);
    await emitHostEvent(page, "window.close_requested", {});
    await expect.poll(async () => (await fakeHostState(page)).closed, { timeout: 15000 }).toBe(true);
    const commands = (await fakeHostState(page)).calls.map((c) => c.cmd);
    expect(commands.indexOf("stop_http_server")).toBeGreaterThan(-1);
    expect(commands.indexOf("stop_http_server")).toBeLessThan(commands.indexOf("window.close"));
    await page.context().close();
  });
});
