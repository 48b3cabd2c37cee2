// The function-key pane ("Shortcuts"): nine one-line texts for F1 to F7,
// F11 and F12 that the input lines, the chat input and the pre-formatted
// text editors insert when the key is pressed. F8 and F9 have fixed
// functions in the input lines, which the pane only names. The texts live
// in the fields; an edit goes back to the settings when its field loses the
// focus, and the settings file is written only when the operator saves.
import { AppConst } from "../../frame/app_const";
import { ConfigManager } from "../../frame/config_manager";
import { Disposables } from "../../frame/disposables";
import { DomUtil } from "../../frame/dom_util";
import { PaneBase } from "../../frame/pane";
import { paneLook, paneRect } from "../../frame/pane_look";
import { PaneManager } from "../../frame/pane_manager";

// The fields in their order; the position is the field index, the index of
// the text in `fkey_texts`.
export const FKEY_FIELD_IDS = [
  "fkey01",
  "fkey02",
  "fkey03",
  "fkey04",
  "fkey05",
  "fkey06",
  "fkey07",
  "fkey11",
  "fkey12",
] as const;

export const FKEY_IDS = {
  container: "fkey-container",
  body: "fkey-body",
  table: "fkey-table",
  label: "fkey-label",
  literal: "fkey-literal",
} as const;

// The field of a key number (F1 = 1): F1 to F7 are fields 0 to 6, F11 and
// F12 fields 7 and 8; every other key has none (-1).
export function fkeyFieldIndex(keyNumber: number): number {
  if (keyNumber >= 1 && keyNumber <= 7) return keyNumber - 1;
  if (keyNumber === 11 || keyNumber === 12) return keyNumber - 4;
  return -1;
}

const { byId } = DomUtil;

function fields(): HTMLInputElement[] {
  const found: HTMLInputElement[] = [];
  for (const id of FKEY_FIELD_IDS) {
    const element = byId(id);
    if (element instanceof HTMLInputElement) found.push(element);
  }
  return found;
}

export class PaneFKey extends PaneBase {
  private static instance: PaneFKey | undefined;

  private readonly disposables = new Disposables();

  private constructor() {
    super(AppConst.PANE_NAME_FKEY);
  }

  static obj(): PaneFKey {
    if (PaneFKey.instance === undefined) PaneFKey.instance = new PaneFKey();
    return PaneFKey.instance;
  }

  // The text of key number index + 1, as its field holds it now; "" for a
  // key without a field (F8, F9, F10 and beyond).
  static getFKey(index: number): string {
    const field = fkeyFieldIndex(index + 1);
    if (field < 0) return "";
    const element = byId(FKEY_FIELD_IDS[field]!);
    return element instanceof HTMLInputElement ? element.value : "";
  }

  // Takes the pane's name over from the frame and attaches the handlers of
  // the pane and its fields. Safe to call twice.
  start(): void {
    const container = byId(FKEY_IDS.container);
    if (container === null || !this.disposables.isEmpty) return;
    PaneManager.registerPane(this);
    // A click keeps the keyboard focus in the field that was clicked.
    this.listen(container, "click", () => this.focus(true));
    for (const field of fields()) {
      this.disposables.add(DomUtil.enableSelectAllInInput(field));
      this.listen(field, "blur", () => this.storeTexts());
    }
  }

  // Detaches what start attached.
  stop(): void {
    this.disposables.dispose();
  }

  configToScreen(): void {
    const config = ConfigManager.get();
    const container = byId(FKEY_IDS.container);
    if (container === null) return;
    DomUtil.setElementRectPercent(container, paneRect(config, "fkey"));
    const look = paneLook(config, "fkey");
    const styled = [
      ...fields(),
      ...Array.from(container.querySelectorAll<HTMLElement>(`.${FKEY_IDS.label}, .${FKEY_IDS.literal}`)),
    ];
    for (const element of styled) Object.assign(element.style, look.font, look.colors);
    // The first nine texts in order; a field without an entry (a shorter
    // list) keeps its text.
    fields().forEach((field, i) => {
      const text = config.fkey_texts[i];
      if (text !== undefined && field.value !== text) field.value = text;
    });
    PaneManager.obj().showOrHidePane(container, config.fkey_show);
  }

  protected override focusTarget(): HTMLElement | null {
    return fields()[0] ?? null;
  }

  protected override blurTargets(): HTMLElement[] {
    return fields();
  }

  // A hidden pane takes no focus: raising it would only lower the shown
  // ones and leave the keyboard nowhere.
  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  // All nine texts, in field order, into the settings.
  private storeTexts(): void {
    ConfigManager.updateByObject({ fkey_texts: fields().map((f) => f.value) });
  }

  private listen(target: HTMLElement, type: string, handler: () => void): void {
    this.disposables.listen(target, type, handler);
  }
}
