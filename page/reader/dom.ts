// The page's elements by id, of the type the markup gives them: a missing one is a fault of
// the page itself, told at once.

export function byId(id: string): HTMLElement;
export function byId<T extends HTMLElement>(id: string, type: new () => T): T;
export function byId(id: string, type: new () => HTMLElement = HTMLElement): HTMLElement {
  const el = document.getElementById(id);
  if (!(el instanceof type)) throw new Error(`The reader page has no ${type.name} #${id}`);
  return el;
}
