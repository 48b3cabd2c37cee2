// A dictionary maps a context name to a map from English key to the
// translated text.
export type Dictionary = Readonly<Record<string, Readonly<Record<string, string>>>>;
