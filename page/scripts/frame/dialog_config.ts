// The settings dialog "config": a modal dialog with its title bar and the
// sections' item areas. It opens at a section and runs the close callback
// whenever it closes, by its close button, a click beside its container or
// Esc. The controls of the outputs (the web server, Zoom) live in its
// "Advanced" part; their handlers are their modules' own, installed once.
import { DomUtil } from "./dom_util";

function requireElement<T extends HTMLElement>(id: string, type: new () => T): T {
  const element = document.getElementById(id);
  if (!(element instanceof type)) throw new Error(`DialogConfig : element ${id} not found`);
  return element;
}

export class DialogConfig {
  private static instance: DialogConfig | undefined;

  private readonly dialog = requireElement("config", HTMLDialogElement);
  private doOnClose: (() => void) | undefined;
  private readonly openHandlers = new Set<() => void>();

  private constructor() {
    requireElement("config-close-button", HTMLElement).addEventListener("click", () => this.dialog.close());
    DomUtil.setDialogCloseOnClickOutside(this.dialog, requireElement("config-container", HTMLElement));
    this.dialog.addEventListener("close", () => this.doOnClose?.());
  }

  static obj(): DialogConfig {
    DialogConfig.instance ??= new DialogConfig();
    return DialogConfig.instance;
  }

  // Opens the dialog unless it is open. The General section is the only
  // one so far, so every section text opens it.
  static showDialog(_section?: string): void {
    const self = DialogConfig.obj();
    if (!self.dialog.open) self.dialog.showModal();
    for (const handler of self.openHandlers) handler();
  }

  // Registers a handler run each time the dialog opens; gives the way to
  // remove it. The controls that are no settings (the web server's) fill
  // themselves there.
  static onDialogOpen(handler: () => void): () => void {
    const self = DialogConfig.obj();
    self.openHandlers.add(handler);
    return () => self.openHandlers.delete(handler);
  }

  static setDoOnClose(callback: () => void): void {
    DialogConfig.obj().doOnClose = callback;
  }
}
