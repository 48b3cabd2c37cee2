// A pane's looks as the settings hold them, under keys that begin with the
// pane's prefix (`chat_x`, `chat_font_size`, …). The keys and their types
// come from the settings record itself: a prefix that lacks one of them,
// or holds it with another type, does not compile.
import { DomUtil, type PercentRect } from "./dom_util";

type Prefixed<P extends string, F extends string, T> = Record<`${P}_${F}`, T>;

// The font and colour keys that every pane's prefix has.
export type LookSettings<P extends string> = Prefixed<P, "font_family" | "color_text" | "color_background", string> &
  Prefixed<P, "font_size", number> &
  Prefixed<P, "font_bold", boolean>;

// The rectangle keys of a pane that has its own height.
export type RectSettings<P extends string> = Prefixed<P, "x" | "y" | "w" | "h", number>;

// Style properties, to be given to an element with Object.assign(element.style, …).
export interface FontStyle {
  readonly fontFamily: string;
  readonly fontSize: string;
  readonly fontWeight: string;
}

export interface ColorStyle {
  readonly color: string;
  readonly backgroundColor: string;
}

export interface PaneLook {
  readonly font: FontStyle;
  readonly colors: ColorStyle;
  // The font size in points, for the parts that scale it.
  readonly fontSize: number;
}

export function paneLook<P extends string>(config: LookSettings<P>, prefix: P): PaneLook {
  // One record per value type: the generic keys index each of them.
  const texts: Prefixed<P, "font_family" | "color_text" | "color_background", string> = config;
  const sizes: Prefixed<P, "font_size", number> = config;
  const flags: Prefixed<P, "font_bold", boolean> = config;
  const fontSize = sizes[`${prefix}_font_size`];
  return {
    font: {
      fontFamily: DomUtil.makePaneFontFamily(texts[`${prefix}_font_family`]),
      fontSize: `${fontSize}pt`,
      fontWeight: DomUtil.makeFontWeight(flags[`${prefix}_font_bold`]),
    },
    colors: { color: texts[`${prefix}_color_text`], backgroundColor: texts[`${prefix}_color_background`] },
    fontSize,
  };
}

// The pane's rectangle in percent of the window.
export function paneRect<P extends string>(config: RectSettings<P>, prefix: P): PercentRect {
  return {
    x: config[`${prefix}_x`],
    y: config[`${prefix}_y`],
    width: config[`${prefix}_w`],
    height: config[`${prefix}_h`],
  };
}
