// The web-server controls in the "Advanced" part of the settings dialog:
// "Enable Web Server", the addresses the server is reached at, the port and
// the language code of the reader page. They are no settings: what is typed
// stays for as long as the page lives and is never saved.
import { AppConst } from "../frame/app_const";
import { DomUtil } from "../frame/dom_util";
import { L10n } from "../frame/l10n";
import { Log } from "../frame/log";
import { toErrorInfo } from "../frame/result";
import { Util } from "../frame/util";
import { HttpServerManager } from "./http_server_manager";

export const HTTP_SERVER_CONTROL_IDS = {
  enable: "config-misc-http-server",
  uris: "config-misc-http-server-uris",
  port: "config-misc-http-server-port",
  lang: "config-misc-http-server-lang",
} as const;

// Empty: the reader page takes each reader's browser language.
const LANGUAGE_CODE = /^[A-Za-z0-9-]*$/;

const FAILED_TO_START = "The web server could not be started.";
const PORT_IN_USE = "The port is used by another program: choose another port number.";

export interface HttpServerControlPeers {
  manager: Pick<HttpServerManager, "startServer" | "stopServer">;
  // Registers a handler run each time the settings dialog opens; gives the
  // way to remove it.
  onDialogOpen(handler: () => void): () => void;
  browserLocale(): string;
  showErrorDialog(message: string, title: string): Promise<void>;
}

const { requireElement } = DomUtil;

// 1 to 65535 written in digits; NaN and undefined are no port.
function isValidPort(p: number | undefined): p is number {
  return p !== undefined && p > 0 && p < 65536;
}

// The browser's language for the reader page, or nothing when the code names
// no language: a system set to none ("C", "POSIX") hands its web view that.
export function languageOfBrowser(code: string): string {
  if (!LANGUAGE_CODE.test(code)) return "";
  try {
    const language = Intl.getCanonicalLocales(code)[0]?.split("-")[0] ?? "";
    return /^[a-z]{2,3}$/.test(language) && language !== "und" ? code : "";
  } catch {
    return "";
  }
}

// What the operator is told of a start that failed: the failure in the
// dialog's language, then the reason as the host gave it.
function startFailureText(error: string): string {
  const info = toErrorInfo(error);
  const lines = [L10n.t(FAILED_TO_START, "Config|Misc")];
  if (info.category === AppConst.ERRORKIND_ADDR_IN_USE) lines.push(L10n.t(PORT_IN_USE, "Config|Misc"));
  return `${lines.join("\n")}\n\n${info.message}`;
}

// Installs the controls' handlers, once; gives the way to remove them.
export function installHttpServerControls(peers: HttpServerControlPeers): () => void {
  const enable = requireElement(HTTP_SERVER_CONTROL_IDS.enable, HTMLInputElement);
  const uris = requireElement(HTTP_SERVER_CONTROL_IDS.uris, HTMLTextAreaElement);
  const port = requireElement(HTTP_SERVER_CONTROL_IDS.port, HTMLInputElement);
  const lang = requireElement(HTTP_SERVER_CONTROL_IDS.lang, HTMLInputElement);

  const setFieldsReadOnly = (readOnly: boolean): void => {
    port.readOnly = readOnly;
    lang.readOnly = readOnly;
  };
  // Nothing runs: the box says so, and the fields can be mended for the next try.
  const notStarted = (): void => {
    enable.checked = false;
    setFieldsReadOnly(false);
  };

  const start = async (): Promise<void> => {
    Log.i("[DialogConfig] http-server starting...");
    setFieldsReadOnly(true);
    const p = Util.parseIntStrict(port.value);
    if (!isValidPort(p)) {
      Log.w(`Port [${port.value}] is not valid number`);
      notStarted();
      return;
    }
    const language = lang.value;
    if (!LANGUAGE_CODE.test(language)) {
      Log.w(`Lang [${language}] is not valid format`);
      notStarted();
      return;
    }
    const result = await peers.manager.startServer(p, language);
    if (result.error === "") {
      Log.i("[DialogConfig] http-server started");
      uris.value = result.uris;
    } else {
      Log.w(`[DialogConfig] http-server failed to start : ${result.error}`);
      notStarted();
      await peers.showErrorDialog(startFailureText(result.error), L10n.t("Error", "General"));
    }
  };

  const stop = async (): Promise<void> => {
    Log.i("[DialogConfig] http-server stopping...");
    const t = await peers.manager.stopServer();
    if (t === "") {
      Log.i("[DialogConfig] http-server stopped.");
      uris.value = "";
      setFieldsReadOnly(false);
    } else {
      Log.w(`[DialogConfig] http-server failed to stop : ${t}`);
    }
  };

  // A start or stop runs after the one before it has finished, each for the
  // state the box was put in: unchecking while a start waits for the host
  // stops the server once it has started, instead of finding it not yet
  // running and leaving it on behind an unchecked box.
  let pending = Promise.resolve();
  const onChange = (): void => {
    const step = enable.checked ? start : stop;
    pending = pending.then(step).catch((e: unknown) => Log.w(`[DialogConfig] http-server : ${String(e)}`));
  };

  const onPortInput = (): void => {
    const p = Util.parseIntStrict(port.value);
    enable.disabled = !isValidPort(p);
  };
  const onLangInput = (): void => {
    enable.disabled = !LANGUAGE_CODE.test(lang.value);
  };
  const onOpen = (): void => {
    if (lang.value === "") lang.value = languageOfBrowser(peers.browserLocale());
  };

  enable.addEventListener("change", onChange);
  port.addEventListener("input", onPortInput);
  lang.addEventListener("input", onLangInput);
  const stopSelectAll = [DomUtil.enableSelectAllInInput(port), DomUtil.enableSelectAllInInput(lang)];
  const stopOnOpen = peers.onDialogOpen(onOpen);
  return () => {
    enable.removeEventListener("change", onChange);
    port.removeEventListener("input", onPortInput);
    lang.removeEventListener("input", onLangInput);
    for (const stopOne of stopSelectAll) stopOne();
    stopOnOpen();
  };
}
