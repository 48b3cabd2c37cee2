// The reader's settings on the page: kept in the browser's storage, overridden by the address,
// shown and changed in the settings panel, and applied to the page's style.
import { byId } from "./dom";
import { DEFAULTS, KEYS, PARSE, fontStack, readInto, settingsLink, type SettingKey, type Settings } from "./settings";

const STORE_KEY = "tavuro2-reader";

type Stored = Record<string, unknown>;

function loadStored(): Stored {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(STORE_KEY) || "{}");
    return typeof stored === "object" && stored !== null ? (stored as Stored) : {};
  } catch {
    return {};
  }
}

function store(changes: Partial<Settings>): void {
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(Object.assign(loadStored(), changes)));
  } catch {
    /* storage refused (private mode): the settings last for this visit */
  }
}

function addressParams(): URLSearchParams[] {
  return [new URLSearchParams(location.search), new URLSearchParams(location.hash.replace(/^#/, ""))];
}

// "rgb(22, 24, 29)" → "#16181d"
function hexColour(css: string): string {
  const parts = css.match(/\d+/g) || ["0", "0", "0"];
  return (
    "#" +
    parts
      .slice(0, 3)
      .map((n) => (256 + Number(n)).toString(16).slice(1))
      .join("")
  );
}

type Control = HTMLInputElement | HTMLSelectElement;

function isCheckbox(el: Control): el is HTMLInputElement {
  return el instanceof HTMLInputElement && el.type === "checkbox";
}

export interface SettingsPanelPeers {
  // The settings took effect (at the start, on every change, on a reset).
  applied(settings: Readonly<Settings>): void;
  revealControls(): void;
}

export class SettingsPanel {
  private settings: Settings = { ...DEFAULTS };
  private addressHasSettings = false;
  private readonly panel = byId("settings");
  private readonly button = byId("btn-settings");
  private readonly top = byId("top");
  private readonly sizeOut = byId("out-size");
  private readonly spacingOut = byId("out-spacing");
  private readonly link = byId("set-link");
  private readonly controls: Readonly<Record<SettingKey, Control>> = {
    size: byId("set-size", HTMLInputElement),
    font: byId("set-font", HTMLSelectElement),
    theme: byId("set-theme", HTMLSelectElement),
    fg: byId("set-fg", HTMLInputElement),
    bg: byId("set-bg", HTMLInputElement),
    spacing: byId("set-spacing", HTMLInputElement),
    lines: byId("set-lines", HTMLInputElement),
    bold: byId("set-bold", HTMLInputElement),
    announce: byId("set-announce", HTMLInputElement),
  };
  private readonly darkQuery = typeof matchMedia !== "undefined" ? matchMedia("(prefers-color-scheme: dark)") : null;

  // primary: the captions' language (its primary subtag), whose fonts come first.
  constructor(
    private readonly primary: string,
    private readonly peers: SettingsPanelPeers,
  ) {
    for (const key of KEYS) this.listen(key);
    byId("set-reset").addEventListener("click", () => {
      try {
        localStorage.removeItem(STORE_KEY);
      } catch {
        /* nothing stored */
      }
      if (this.addressHasSettings) history.replaceState(null, "", location.pathname);
      this.load();
      this.apply();
    });
    window.addEventListener("hashchange", () => {
      this.load();
      this.apply();
    });
    const dark = this.darkQuery;
    if (dark && "addEventListener" in dark) {
      dark.addEventListener("change", () => {
        if (this.settings.theme === "auto") this.apply();
      });
    }

    // The panel opens below the toolbar (its height follows the controls' type).
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(() => this.place()).observe(this.top);
    else window.addEventListener("resize", () => this.place());
    this.button.addEventListener("click", () => this.open(!this.isOpen));
    byId("settings-close").addEventListener("click", () => this.open(false));
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape" && !this.panel.hidden) this.open(false);
    });
  }

  get current(): Readonly<Settings> {
    return this.settings;
  }

  get isOpen(): boolean {
    return !this.panel.hidden;
  }

  // The defaults, then what the browser stored, then what the address says.
  load(): void {
    const settings: Settings = { ...DEFAULTS };
    const stored = loadStored();
    readInto(settings, (k) => (Object.prototype.hasOwnProperty.call(stored, k) ? stored[k] : null));
    this.addressHasSettings = false;
    for (const params of addressParams()) {
      if (readInto(settings, (k) => params.get(k))) this.addressHasSettings = true;
    }
    this.settings = settings;
  }

  apply(): void {
    const s = this.settings;
    const root = document.documentElement;
    const style = root.style;
    style.setProperty("--scale", String(s.size / 100));
    style.setProperty("--lh", String(s.spacing));
    style.setProperty("--lines", String(s.lines));
    style.setProperty("--text-font", fontStack(s.font, this.primary));
    const scheme = s.theme === "auto" ? (this.darkQuery?.matches ? "dark" : "light") : s.theme;
    root.setAttribute("data-scheme", scheme);
    if (scheme === "custom") {
      style.setProperty("--fg", s.fg);
      style.setProperty("--bg", s.bg);
    } else {
      style.removeProperty("--fg");
      style.removeProperty("--bg");
    }
    document.body.classList.toggle("lines", s.lines > 0);
    document.body.classList.toggle("bold", s.bold);
    this.showInControls();
    this.peers.applied(s);
  }

  private listen<K extends SettingKey>(key: K): void {
    const el = this.controls[key];
    const checkbox = isCheckbox(el);
    el.addEventListener(checkbox || el instanceof HTMLSelectElement ? "change" : "input", () => {
      const value = PARSE[key](checkbox ? (el.checked ? "1" : "0") : el.value);
      if (value === undefined) return;
      const changes: Partial<Settings> = {};
      changes[key] = value;
      if (key === "fg" || key === "bg") {
        // Picking one colour keeps the other as it is shown.
        changes.fg = this.controls.fg.value;
        changes.bg = this.controls.bg.value;
        changes.theme = "custom";
      }
      this.change(changes);
    });
  }

  private change(changes: Partial<Settings>): void {
    Object.assign(this.settings, changes);
    store(changes);
    if (this.addressHasSettings) history.replaceState(null, "", location.pathname + settingsLink(this.settings));
    this.apply();
  }

  private showInControls(): void {
    const settings = this.settings;
    for (const key of KEYS) {
      const el = this.controls[key];
      if (isCheckbox(el)) el.checked = settings[key] === true;
      else if (document.activeElement !== el || (el.type as string) !== "number") el.value = String(settings[key]);
    }
    if (settings.theme !== "custom") {
      // The pickers start from the colours of the preset in use.
      const shown = getComputedStyle(document.body);
      this.controls.fg.value = hexColour(shown.color);
      this.controls.bg.value = hexColour(shown.backgroundColor);
    }
    this.sizeOut.textContent = String(settings.size) + "%";
    this.spacingOut.textContent = settings.spacing.toFixed(1);
    this.link.setAttribute("href", settingsLink(settings));
  }

  private place(): void {
    document.documentElement.style.setProperty("--top-height", String(this.top.getBoundingClientRect().bottom) + "px");
  }

  private open(open: boolean): void {
    if (open) this.place();
    this.panel.hidden = !open;
    this.button.setAttribute("aria-expanded", String(open));
    if (open) this.controls.size.focus();
    else this.button.focus();
    this.peers.revealControls();
  }
}
