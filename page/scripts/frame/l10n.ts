// Localisation: English keys looked up by context in the Japanese or Thai
// dictionary, and the pass that writes the translations into the marked
// elements of the page.
import { DomUtil } from "./dom_util";
import type { Dictionary } from "./l10n/dictionary";
import { JA } from "./l10n/ja";
import { TH } from "./l10n/th";
import { Log } from "./log";

export interface LocaleEntry {
  locale: string;
  name: string;
}

const ENGLISH = "";

// The elements of class `className` that have an id, each as the page finds
// it by that id. Each is looked up only when its turn comes, so that one
// which an earlier element's new text took out of the page is passed over.
function* markedElements(root: Document, className: string): Generator<HTMLElement> {
  for (const found of Array.from(root.getElementsByClassName(className))) {
    if (found.id === "") continue;
    const element = root.getElementById(found.id);
    if (element !== null) yield element;
  }
}

class L10nInstance {
  readonly dictionaries: ReadonlyMap<string, Dictionary> = new Map([
    ["ja", JA],
    ["th", TH],
  ]);
  locale = ENGLISH;
  dictionary: Dictionary | null = null;

  // Exact, case-sensitive matching: "en"/"en-US", a dictionary key, or the
  // part before the first "-" (not at the start); anything else is English.
  match(code: string): string {
    if (code === "en" || code === "en-US") return ENGLISH;
    if (this.dictionaries.has(code)) return code;
    const dash = code.indexOf("-");
    if (dash > 0) {
      const base = code.slice(0, dash);
      if (this.dictionaries.has(base)) return base;
    }
    return ENGLISH;
  }
}

let instance: L10nInstance | null = null;

function obj(): L10nInstance {
  if (instance === null) instance = new L10nInstance();
  return instance;
}

// On a mac the first "Ctrl+" becomes ⌘ and then the first "Shift+" ⇧.
function uiFilter(text: string): string {
  if (!DomUtil.isMac()) return text;
  return text.replace("Ctrl+", "⌘").replace("Shift+", "⇧");
}

export namespace L10n {
  export function t(text: string, context: string): string {
    const l = obj();
    let result = text;
    if (l.dictionary !== null) {
      const rows = Object.prototype.hasOwnProperty.call(l.dictionary, context) ? l.dictionary[context] : undefined;
      if (rows !== undefined && Object.prototype.hasOwnProperty.call(rows, text)) {
        const translated = rows[text];
        if (translated !== undefined && translated !== "") result = translated;
      }
    }
    return uiFilter(result);
  }

  export function setLocale(code: string): true {
    const l = obj();
    l.locale = l.match(code);
    l.dictionary = l.locale === ENGLISH ? null : (l.dictionaries.get(l.locale) ?? null);
    return true;
  }

  export function getLocale(): string {
    const locale = obj().locale;
    return locale === ENGLISH ? "en" : locale;
  }

  export function getLocales(): LocaleEntry[] {
    const list: LocaleEntry[] = [{ locale: "en", name: "English" }];
    for (const [locale, dictionary] of obj().dictionaries) {
      const name = dictionary.MyName?.English;
      if (name !== undefined) list.push({ locale, name });
    }
    return list.sort((a, b) => (a.locale < b.locale ? -1 : a.locale > b.locale ? 1 : 0));
  }

  // One pass over the marked elements: class "l10n" gets its text content,
  // class "title-l10n" its title. The key survives in data-key, so the pass
  // can run again after a change of language.
  export function localizeDocument(root: Document = document): void {
    for (const element of markedElements(root, "l10n")) {
      const id = element.id;
      let key = element.getAttribute("data-key");
      if (key === null) {
        key = element.getAttribute("data-text");
        if (key === null) {
          Log.w(`app.localize element[${id}] no data-key or data-text.`);
          continue;
        }
        element.setAttribute("data-key", key);
      }
      const context = element.getAttribute("data-context");
      if (context === null) {
        Log.w(`app.localize element[${id}] data-context not exists.`);
        continue;
      }
      element.textContent = t(key, context);
    }
    for (const element of markedElements(root, "title-l10n")) {
      const text = element.getAttribute("data-text");
      const context = element.getAttribute("data-context");
      if (text === null || context === null) continue;
      element.setAttribute("title", t(text, context));
    }
  }
}
