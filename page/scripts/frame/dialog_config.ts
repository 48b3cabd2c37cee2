// The settings dialog "config": a modal dialog with its title bar ("Open"
// and "Save" of settings files, the close button), a column of eight
// section buttons and the controls of the chosen section. Every change
// applies at once; nothing is written to a file unless the user saves.
//
// Binding rule: an input or select of the item areas whose id is "config_"
// followed by a settings key edits that key (a radio input: its group
// name), so one handler serves them all. Other elements (the section
// buttons, the action buttons, the web-server and Zoom controls in
// "Advanced") are not bound: the outputs install their own handlers, and may
// register a handler run at each opening (onDialogOpen).
import { CONFIG_LIMITS, type NumberLimits } from "./config_limits";
import { ConfigManager } from "./config_manager";
import { DialogManipulator } from "./dialog_manipulator";
import { DomUtil } from "./dom_util";
import { ExApi } from "./ex_api";
import { L10n } from "./l10n";
import { Log } from "./log";
import { PaneManager } from "./pane_manager";
import { seam } from "./seam";

const BOUND_PREFIX = "config_";

// The sections in screen order; each names its block and item area.
export const CONFIG_SECTIONS = ["general", "main", "input", "chat", "monitor", "pft", "pftmon", "fkey"] as const;
export type ConfigSection = (typeof CONFIG_SECTIONS)[number];

// The first rule that matches a text wins, so "pftmon" before "pft".
const SECTION_RULES: readonly [string, ConfigSection][] = [
  ["main", "main"],
  ["input", "input"],
  ["chat", "chat"],
  ["monitor", "monitor"],
  ["pftmon", "pftmon"],
  ["pft", "pft"],
  ["fkey", "fkey"],
];

// The section that a text names: a pane name, a gear button's id
// ("pft-config") or a section block's id ("config-menu-chat-container").
export function sectionOf(text: string): ConfigSection {
  const lower = text.toLowerCase();
  return SECTION_RULES.find(([part]) => lower.includes(part))?.[1] ?? "general";
}

// What the dialog reaches at run time and may not import: the log pane and
// the log-in dialog; and what runs when it closes.
export interface DialogConfigPeers {
  showLog(): unknown;
  hideLog(): unknown;
  invokeLoginDialog(): unknown;
  closed(): void;
}

const { requireElement } = DomUtil;

const DIGITS = /^[0-9]+$/;

// The value a bound control gives, or undefined when it gives none that
// counts (a number field or a number list not made of digits).
function controlValue(element: HTMLInputElement | HTMLSelectElement): unknown {
  if (element instanceof HTMLSelectElement) {
    if (!element.classList.contains("numbers")) return element.value;
    return DIGITS.test(element.value) ? Number(element.value) : undefined;
  }
  switch (element.type) {
    case "checkbox":
      return element.checked;
    case "number":
      return DIGITS.test(element.value) ? Number(element.value) : undefined;
    default:
      return element.value;
  }
}

const HANDLED_INPUT_TYPES = new Set(["text", "number", "color", "radio", "checkbox"]);
// Fields that apply on every keystroke; the others once when changed.
const TYPED_INPUT_TYPES = new Set(["text", "number", "color"]);

// The first entry of a font list, the empty family; marked for the
// localisation pass, so that a language chosen while the dialog is open
// names it in that language at once.
function addDefaultFontOption(select: HTMLSelectElement): void {
  const key = "Gothic (default)";
  const context = "Config|General";
  DomUtil.addOptionToSelect(select, "", L10n.t(key, context));
  const option = select.options[select.options.length - 1]!;
  option.id = `${select.id}-default`;
  option.className = "l10n";
  option.dataset.text = key;
  option.dataset.context = context;
}

export class DialogConfig {
  private static instance: DialogConfig | undefined;
  static readonly peers = seam<DialogConfigPeers>("DialogConfig.peers");

  private readonly dialog = requireElement("config", HTMLDialogElement);
  private readonly items = requireElement("config-items", HTMLElement);
  // Moved by its title bar, resized at its edges.
  private readonly manipulator = new DialogManipulator(this.dialog, requireElement("config-title", HTMLElement));
  private readonly openHandlers = new Set<() => void>();

  private constructor() {
    requireElement("config-close-button", HTMLElement).addEventListener("click", () => this.dialog.close());
    DomUtil.setDialogCloseOnClickOutside(this.dialog, requireElement("config-container", HTMLElement));
    this.dialog.addEventListener("close", () => DialogConfig.peers.get().closed());
    for (const section of CONFIG_SECTIONS) {
      const block = requireElement(`config-menu-${section}-container`, HTMLElement);
      block.addEventListener("click", () => this.selectSection(block.id));
    }
    this.applyLimits();
    this.items.addEventListener("input", (event) => void this.handleItemUpdate(event));
    this.items.addEventListener("change", (event) => void this.handleItemUpdate(event));
    this.installActions();
  }

  static obj(): DialogConfig {
    DialogConfig.instance ??= new DialogConfig();
    return DialogConfig.instance;
  }

  // Opens the dialog at a section ("general" when none is named).
  static showDialog(section?: string): void {
    DialogConfig.obj().open(section);
  }

  // Registers a handler run each time the dialog opens, after its controls
  // are filled; gives the way to remove it.
  static onDialogOpen(handler: () => void): () => void {
    const self = DialogConfig.obj();
    self.openHandlers.add(handler);
    return () => self.openHandlers.delete(handler);
  }

  private open(section?: string): void {
    this.manipulator.initializeSizePosition();
    this.refillLists();
    if (!this.dialog.open) this.dialog.showModal();
    this.selectSection(section ?? "general");
    this.configToDialog();
    for (const handler of this.openHandlers) handler();
  }

  // A number field takes its setting's range (and step) from the one table
  // that also holds the numbers read from settings files.
  private applyLimits(): void {
    const table: Readonly<Record<string, NumberLimits | undefined>> = CONFIG_LIMITS;
    for (const input of Array.from(this.items.getElementsByTagName("input"))) {
      if (input.type !== "number" || !input.id.startsWith(BOUND_PREFIX)) continue;
      const limits = table[input.id.slice(BOUND_PREFIX.length)];
      if (limits === undefined) {
        Log.w(`number field #${input.id} has no limits`);
        continue;
      }
      input.min = String(limits.min);
      input.max = String(limits.max);
      if (limits.step !== undefined) input.step = String(limits.step);
    }
  }

  private selectSection(text: string): void {
    const chosen = sectionOf(text);
    this.items.scrollTop = 0;
    for (const section of CONFIG_SECTIONS) {
      requireElement(`config-menu-${section}`, HTMLInputElement).checked = section === chosen;
      requireElement(`config-items-${section}`, HTMLElement).style.display = section === chosen ? "" : "none";
    }
  }

  private selects(): HTMLSelectElement[] {
    return Array.from(this.items.getElementsByTagName("select"));
  }

  // The languages and the installed font families, built anew each time.
  private refillLists(): void {
    for (const select of this.selects()) {
      if (select.classList.contains("languages")) {
        DomUtil.clearSelect(select);
        for (const { locale, name } of L10n.getLocales()) DomUtil.addOptionToSelect(select, locale, name);
      } else if (select.classList.contains("fonts")) {
        DomUtil.clearSelect(select);
        addDefaultFontOption(select);
        for (const family of ConfigManager.getFontFamilies()) DomUtil.addOptionToSelect(select, family, family);
      } else if (!select.classList.contains("numbers")) {
        Log.w(`select#${select.id} is neither select.fonts nor select.languages, select.numbers`);
      }
    }
  }

  // Shows the settings in the bound controls.
  configToDialog(): void {
    const config = { ...ConfigManager.get() } as Record<string, unknown>;
    for (const input of Array.from(this.items.getElementsByTagName("input"))) {
      if (!input.id.startsWith(BOUND_PREFIX)) continue;
      const key = input.type === "radio" ? input.name : input.id.slice(BOUND_PREFIX.length);
      if (!(key in config)) {
        Log.w(`configToDialog assign failed id:${input.id} name:${input.name}`);
        continue;
      }
      const value = config[key];
      switch (input.type) {
        case "radio":
          if (input.value === String(value)) input.checked = true;
          else Log.w(`radio #${input.id} is not matched by config[${key}]=${String(value)}`);
          break;
        case "text":
        case "number":
        case "color":
          input.value = String(value);
          break;
        case "checkbox":
          if (typeof value === "boolean") input.checked = value;
          else Log.w(`configToDialog checkbox item --- not boolean [${input.id}]`);
          break;
        default:
          Log.w(`configToDialog type not found id:${key}`);
      }
    }
    for (const select of this.selects()) {
      if (!select.id.startsWith(BOUND_PREFIX)) continue;
      const key = select.id.slice(BOUND_PREFIX.length);
      let wanted: string;
      if (select.classList.contains("languages")) wanted = L10n.getLocale();
      else if (select.classList.contains("fonts") || select.classList.contains("numbers")) wanted = String(config[key]);
      else {
        Log.w(`select#${select.id} is neither select.languages nor select.fonts, select.numbers`);
        continue;
      }
      if (DomUtil.selectOption(select, wanted) < 0) {
        Log.w(`select#${select.id} does not have any option matching config "${wanted}"`);
      }
    }
    this.updateLogPath();
  }

  private async handleItemUpdate(event: Event): Promise<void> {
    const target = event.target;
    const isSelect = target instanceof HTMLSelectElement;
    if (!isSelect && !(target instanceof HTMLInputElement)) return;
    const typed = !isSelect && TYPED_INPUT_TYPES.has(target.type);
    // Typed fields apply on every keystroke, the others once when changed.
    if (event.type === "input" ? !typed : typed) return;
    if (!isSelect && (!HANDLED_INPUT_TYPES.has(target.type) || !target.checkValidity())) return;
    if (!target.id.startsWith(BOUND_PREFIX)) return;
    const key = !isSelect && target.type === "radio" ? target.name : target.id.slice(BOUND_PREFIX.length);
    await this.apply(key, controlValue(target));
  }

  // Stores one setting and redraws what shows it.
  private async apply(key: string, value: unknown): Promise<void> {
    if (value === undefined) return;
    const section = key.split("_")[0]!;
    const record = { [key]: value };
    Log.d(`config update : [${section}] ${JSON.stringify(record)}`);
    if (ConfigManager.updateByObject(record)) await PaneManager.notifyConfigUpdate(section, record);
    this.updateLogPath();
  }

  // The chosen log folder, or the note that the default one is used.
  private updateLogPath(): void {
    const chosen = ConfigManager.get().misc_log_path !== "";
    requireElement("config_misc_log_path", HTMLInputElement).style.display = chosen ? "" : "none";
    requireElement("config-misc-log-path-default-text", HTMLElement).style.display = chosen ? "none" : "";
  }

  private installActions(): void {
    const onClick = (id: string, action: () => unknown): void => {
      requireElement(id, HTMLElement).addEventListener("click", () => void action());
    };
    onClick("config-open", async () => {
      if (await ConfigManager.openAndLoadConfig()) this.configToDialog();
    });
    onClick("config-save", () => ConfigManager.saveConfig());
    // Its outcome is not shown.
    onClick("config-save-as-init", () => ConfigManager.saveDefaultConfig());
    onClick("config-reset", async () => {
      await ConfigManager.resetConfig();
      this.configToDialog();
    });
    // Hidden and shown again, the log pane comes to the front with the
    // display log up to now.
    onClick("config-show-log", async () => {
      await DialogConfig.peers.get().hideLog();
      await DialogConfig.peers.get().showLog();
      this.dialog.close();
    });
    onClick("config-show-login-dialog", async () => {
      await DialogConfig.peers.get().hideLog();
      this.dialog.close();
      await DialogConfig.peers.get().invokeLoginDialog();
    });
    const logPath = requireElement("config_misc_log_path", HTMLInputElement);
    onClick("config-misc-log-path-set", async () => {
      const folder = await ExApi.trySelectLogFolder();
      if (folder === null) return;
      logPath.value = folder;
      await this.apply("misc_log_path", folder);
    });
    onClick("config-misc-log-path-reset", async () => {
      if (logPath.value === "") return;
      logPath.value = "";
      await this.apply("misc_log_path", "");
    });
  }
}
