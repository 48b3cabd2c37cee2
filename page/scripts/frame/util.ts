// General functions of the page. No DOM, no host.

export type MergeErrors = string[];

function typeName(value: unknown): string {
  return value === null || Array.isArray(value) ? "object" : typeof value;
}

function isScalarTypeName(name: string): boolean {
  return name === "boolean" || name === "number" || name === "string";
}

// The one type all elements share, or null for an empty or mixed array.
function elementTypeName(list: unknown[]): string | null {
  if (list.length === 0) return null;
  const first = typeName(list[0]);
  return list.every((e) => typeName(e) === first) ? first : null;
}

function pad(n: number, width: number): string {
  return String(n).padStart(width, "0");
}

const fullWidthAlphaNumeric = /[\uFF10-\uFF19\uFF21-\uFF3A\uFF41-\uFF5A]/g;

export namespace Util {
  // Merges source into base in place, key by key, taking only keys that base
  // already has with a value of the same JavaScript type. Returns base and
  // the texts of every refused key. A null where base holds a nested object
  // (or a null source) throws: callers reading files treat that as an
  // unreadable file.
  export function overwriteMatchingProperties<T extends object>(base: T, source: unknown): [T, MergeErrors] {
    const errors: MergeErrors = [];
    mergeInto(base as Record<string, unknown>, source, errors);
    return [base, errors];
  }

  function mergeInto(base: Record<string, unknown>, source: unknown, errors: MergeErrors): void {
    if (source === null || source === undefined) {
      throw new TypeError("cannot merge from null");
    }
    for (const key of Object.getOwnPropertyNames(source)) {
      const sourceValue = (source as Record<string, unknown>)[key];
      if (!Object.prototype.hasOwnProperty.call(base, key)) {
        errors.push(`key [${key}] does not exist in base object.`);
        continue;
      }
      const baseValue = base[key];
      const sourceType = typeName(sourceValue);
      const baseType = typeName(baseValue);
      if (sourceType !== baseType) {
        errors.push(`key [${key}] type [${sourceType}] is not match with base type [${baseType}]`);
        continue;
      }
      if (isScalarTypeName(baseType)) {
        base[key] = sourceValue;
      } else if (Array.isArray(baseValue)) {
        if (Array.isArray(sourceValue)) {
          const s = elementTypeName(sourceValue);
          const b = elementTypeName(baseValue);
          if (s !== null && s === b && isScalarTypeName(s)) {
            base[key] = [...(sourceValue as unknown[])];
          }
        }
      } else if (baseType === "object" && baseValue !== null) {
        mergeInto(baseValue as Record<string, unknown>, sourceValue, errors);
      } else {
        errors.push(`key [${key}] type [${sourceType}] is not supported`);
      }
    }
  }

  export function isNumber(value: unknown): value is number {
    return value !== null && typeof value === "number";
  }

  export function isString(value: unknown): value is string {
    return value !== null && typeof value === "string";
  }

  export function toLf(text: string): string {
    return text.replace(/\r\n?/g, "\n");
  }

  export function toCrLf(text: string): string {
    return toLf(text).replace(/\n/g, "\r\n");
  }

  export function deleteLastNewline(text: string): string {
    if (text.endsWith("\r\n")) return text.slice(0, -2);
    if (text.endsWith("\n")) return text.slice(0, -1);
    return text;
  }

  export function trimLast(text: string, suffix: string): string {
    return suffix !== "" && text.endsWith(suffix) ? text.slice(0, text.length - suffix.length) : text;
  }

  // Digits and "-" only: the leading decimal integer (NaN when none, as
  // for "-" or "--1"); any other character: undefined.
  export function parseIntStrict(text: string): number | undefined {
    if (!/^[0-9-]*$/.test(text)) return undefined;
    return parseInt(text, 10);
  }

  export function toHalfAlphaNumeric(text: string): string {
    return text.replace(fullWidthAlphaNumeric, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0));
  }

  export function getDirectoryPath(path: string): string {
    const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
    return i < 0 ? "" : path.slice(0, i + 1);
  }

  export function getFilename(path: string): string {
    const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
    return i < 0 ? path : path.slice(i + 1);
  }

  export function combinePath(...parts: string[]): string {
    if (parts.length === 0) return "";
    return parts.reduce((left, right) => left.replace(/[/\\]$/, "") + "/" + right.replace(/^[/\\]/, ""));
  }

  export function isRangedInteger(value: unknown, min: number, max: number): boolean {
    return Number.isInteger(value) && (value as number) >= min && (value as number) <= max;
  }

  export function toStringFixedWidth(value: number, width: number): string {
    const sign = value < 0 ? "-" : "";
    return sign + String(Math.round(Math.abs(value))).padStart(width, "0");
  }

  export function toStringFixedWidthInHex(value: number, width: number): string {
    const hex = value.toString(16).padStart(width, "0");
    return hex.length > width ? hex.slice(hex.length - width) : hex;
  }

  export function makeShortLocalTimeString(time: Date = new Date()): string {
    return `${pad(time.getHours(), 2)}:${pad(time.getMinutes(), 2)}:${pad(time.getSeconds(), 2)}`;
  }

  export function makeShortSubSecondLocalTimeString(time: Date = new Date()): string {
    return (
      `${pad(time.getHours(), 2)}${pad(time.getMinutes(), 2)}${pad(time.getSeconds(), 2)}` +
      `.${pad(time.getMilliseconds(), 3)}`
    );
  }

  export function makeLocalTimestampStringForFilename(time: Date = new Date()): string {
    return (
      `${pad(time.getFullYear(), 4)}${pad(time.getMonth() + 1, 2)}${pad(time.getDate(), 2)}` +
      `_${pad(time.getHours(), 2)}${pad(time.getMinutes(), 2)}${pad(time.getSeconds(), 2)}`
    );
  }

  export function makeLocalTimestampString(time: Date = new Date()): string {
    return (
      `${pad(time.getFullYear(), 4)}-${pad(time.getMonth() + 1, 2)}-${pad(time.getDate(), 2)} ` +
      `${pad(time.getHours(), 2)}:${pad(time.getMinutes(), 2)}:${pad(time.getSeconds(), 2)}` +
      `.${pad(time.getMilliseconds(), 3)}`
    );
  }

  export function arrayToArrayMap<T, K>(list: readonly T[], keyOf: (item: T) => K): Map<K, T[]> {
    const map = new Map<K, T[]>();
    for (const item of list) {
      const key = keyOf(item);
      const bucket = map.get(key);
      if (bucket === undefined) map.set(key, [item]);
      else bucket.push(item);
    }
    return map;
  }

  export function wait(milliseconds: number): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, milliseconds));
  }
}
