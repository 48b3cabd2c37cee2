// Owns the page's one current settings record: the start-up choice, the
// user's open/save/save-default/reset commands, partial changes from panes
// and dialogs, and applying the record to the window and the panes.
import { AppConst } from "./app_const";
import { makeDefaultConfig, type Config, type WindowRectSetting } from "./config";
import { holdToLimits } from "./config_limits";
import { ConfigUtil } from "./config_util";
import { DomUtil } from "./dom_util";
import { ExApi } from "./ex_api";
import { showFileErrorBox } from "./file_error_box";
import { Log } from "./log";
import { describeThrown, isErrorInfo, thrownToErrorInfo, type ErrorInfo } from "./result";
import { seam } from "./seam";
import { Util } from "./util";

// What applying the settings drives besides the window's rectangle: the
// page's language, the window's own looks and the panes. The pane manager
// is handed over at start-up (ConfigManager.screen).
export interface ConfigScreen {
  setLanguage(): void;
  setWindowConfig(): void;
  // Every pane applies its settings, in the panes' order.
  panesConfigToScreen(): Promise<void>;
}

class ConfigManagerInstance {
  config: Config = makeDefaultConfig();
  fontFamilies: string[] = [];
}

const instance = new ConfigManagerInstance();

// JSON has no word for Infinity: the log line shows what the record holds.
function describeRect(rect: WindowRectSetting): string {
  return `{x:${rect.x}, y:${rect.y}, w:${rect.w}, h:${rect.h}}`;
}

function logMergeErrors(errors: string[]): void {
  if (errors.length > 0) {
    Log.w("ConfigManager.updateByObject : error messages\n" + errors.join("\n"));
  }
}

// Parses a settings file's text and merges it into fresh defaults. Throws
// on text that is not JSON and on a JSON null (nothing to merge).
function parseIntoDefaults(text: string): Config {
  const [merged, errors] = Util.overwriteMatchingProperties(makeDefaultConfig(), JSON.parse(text));
  logMergeErrors(errors);
  return merged;
}

// A record read from a file becomes the current one with every number held
// to its range: whatever the file holds, the window and the panes get sizes
// they can be used at. The file itself is left as it is.
function install(record: Config): void {
  for (const warning of holdToLimits(record)) Log.w(`ConfigManager : ${warning}`);
  instance.config = record;
}

async function readConfigFile(path: string): Promise<Config> {
  const file = await ExApi.loadTextFile(path);
  return parseIntoDefaults(file.text);
}

async function trySaveConfig(path: string, record: Config): Promise<ErrorInfo | undefined> {
  try {
    await ExApi.saveTextFile({ path, encoding: AppConst.ENCODING_UTF8, text: JSON.stringify(record), changed: false });
    return undefined;
  } catch (e) {
    const info = thrownToErrorInfo(e);
    Log.w(`Failed in saving config into ${path}. error:${JSON.stringify(info)}`);
    return info;
  }
}

export namespace ConfigManager {
  export function get(): Config {
    return structuredClone(instance.config);
  }

  // One setting, without copying the whole record (the caption path reads
  // settings for every caption); a list or record value is a copy.
  export function getValue<K extends keyof Config>(key: K): Config[K] {
    const value = instance.config[key];
    return typeof value === "object" && value !== null ? structuredClone(value) : value;
  }

  // Merges a partial record; matching keys are taken even when others are
  // refused. True when nothing was refused.
  export function updateByObject(partial: Partial<Config> | Record<string, unknown>): boolean {
    const [, errors] = Util.overwriteMatchingProperties(instance.config, partial);
    logMergeErrors(errors);
    return errors.length === 0;
  }

  // The start-up choice: the first valid command-line file, else the
  // default settings file (not validated: held to the ranges only), else
  // the built-in defaults.
  export async function initialize(): Promise<void> {
    for (const path of await ExApi.getCliArgs()) {
      let merged: Config;
      try {
        merged = await readConfigFile(path);
      } catch (e) {
        Log.w(`Error in opening/parsing file [${path}]. Error info:${describeThrown(e)}`);
        continue;
      }
      const errors = ConfigUtil.checkConfig(merged);
      if (errors === "") {
        Log.i(`config file ${path} is used as startup configuration.`);
        install(merged);
        return;
      }
      Log.i(`config file ${path} is invalid : ${errors}`);
    }
    const defaultPath = await getDefaultConfigPath();
    const loaded = isErrorInfo(defaultPath) ? defaultPath : await tryLoadConfig(defaultPath);
    if (!isErrorInfo(loaded)) {
      install(loaded);
      return;
    }
    Log.i(`tryLoadDefaultConfig failed : ${JSON.stringify(loaded)}`);
    Log.i("application default is used.");
    instance.config = makeDefaultConfig();
  }

  // Reads one settings file merged into fresh defaults. The log texts name
  // the default file, whichever file is read.
  export async function tryLoadConfig(path: string): Promise<Config | ErrorInfo> {
    try {
      const merged = await readConfigFile(path);
      Log.i(`config file ${path} loaded`);
      return merged;
    } catch (e) {
      const info = thrownToErrorInfo(e);
      if (info.category === AppConst.ERRORKIND_NOT_FOUND) {
        Log.i(`default configuration file ${path} does not exist.`);
      } else {
        Log.w(`Failed in opening/parsing default configuration file ${path}. error info:${JSON.stringify(info)}`);
      }
      return info;
    }
  }

  export async function load(path: string): Promise<ErrorInfo | undefined> {
    Log.i(`ConfigManager.load : opening [${path}]`);
    const loaded = await tryLoadConfig(path);
    if (isErrorInfo(loaded)) return loaded;
    const errors = ConfigUtil.checkConfig(loaded);
    if (errors !== "") {
      return {
        origin: "ConfigManager.load",
        category: AppConst.ERRORKIND_INVALID_DATA,
        message: `Config file (${path}) is invalid : ${errors}`,
      };
    }
    install(loaded);
    Log.i("ConfigManager.load : success");
    return undefined;
  }

  export async function openAndLoadConfig(): Promise<boolean> {
    const path = await ExApi.trySelectConfigForOpen();
    Log.i(`ConfigManager.openAndLoadConfig : path=[${path}]`);
    if (path === null) return true;
    const error = await load(path);
    if (error === undefined) {
      await configToWindow();
      return true;
    }
    Log.e(`openAndLoadConfig error=${JSON.stringify(error)}`);
    await showFileErrorBox(error, "ConfigManager");
    return false;
  }

  export async function saveConfig(): Promise<boolean> {
    const path = await ExApi.trySelectConfigForSave();
    Log.i(`ConfigManager.saveConfig : path=[${path}]`);
    if (path === null) return true;
    return reportSave("saveConfig", await save(path));
  }

  // "Current As Default": a failed write shows the same box as Save.
  export async function saveDefaultConfig(): Promise<boolean> {
    return reportSave("saveDefaultConfig", await saveDefault());
  }

  async function reportSave(step: string, error: ErrorInfo | undefined): Promise<boolean> {
    if (error === undefined) {
      Log.i(`ConfigManager.${step} : success`);
      return true;
    }
    Log.e(`${step} error=${JSON.stringify(error)}`);
    await showFileErrorBox(error, "ConfigManager");
    return false;
  }

  export async function save(path: string): Promise<ErrorInfo | undefined> {
    return trySaveConfig(path, instance.config);
  }

  export async function saveDefault(): Promise<ErrorInfo | undefined> {
    const path = await getDefaultConfigPath();
    if (isErrorInfo(path)) return path;
    return trySaveConfig(path, instance.config);
  }

  export async function resetConfig(): Promise<void> {
    instance.config = makeDefaultConfig();
    Log.i("ConfigManager.resetConfig : done");
    await configToWindow();
  }

  export async function getDefaultConfigPath(): Promise<string | ErrorInfo> {
    const folder = await ExApi.getLogDirectory();
    if (folder === null) {
      return { origin: "getDefaultConfigPath", category: "Other", message: "Log directory not found." };
    }
    return Util.combinePath(folder, AppConst.APP_NAME + AppConst.EXT_CONFIG);
  }

  export const screen = seam<ConfigScreen>("ConfigManager.screen");

  // Language, window rectangle, window looks, then every pane.
  export async function configToWindow(): Promise<void> {
    const applied = screen.get();
    applied.setLanguage();
    // The panes are placed in any case: a window left as it was is better
    // than a page left unarranged.
    const rect = ConfigUtil.getApplicableWindowRect(instance.config.window_rect);
    if (rect === undefined) {
      const held = describeRect(instance.config.window_rect);
      Log.w(`ConfigManager.configToWindow : window rectangle not applied : not finite ${held}`);
    } else {
      try {
        await ExApi.setWindowLogicalRectangle(rect);
      } catch (e) {
        Log.w(`ConfigManager.configToWindow : window rectangle not applied : ${describeThrown(e)}`);
      }
    }
    applied.setWindowConfig();
    await applied.panesConfigToScreen();
  }

  export function getFontFamilies(): string[] {
    return [...instance.fontFamilies];
  }

  // Sorted by their half-width forms, so full-width and ASCII spellings of
  // a name sort together; the names themselves are kept as given. The
  // system names a family once for each of its styles: each is kept once.
  export function setFontFamilies(list: readonly string[]): void {
    instance.fontFamilies = [...new Set(list)]
      .map((name) => ({ name, sortKey: Util.toHalfAlphaNumeric(name) }))
      .sort((a, b) => (a.sortKey < b.sortKey ? -1 : a.sortKey > b.sortKey ? 1 : 0))
      .map((e) => e.name);
  }

  export function getBrowserLocale(): string {
    return DomUtil.getBrowserLocale();
  }
}
