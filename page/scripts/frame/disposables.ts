// What a module undoes when it stops: listeners, observers, timers and
// subscriptions, each added with the function that removes it.
export class Disposables {
  readonly #disposers: (() => void)[] = [];

  get isEmpty(): boolean {
    return this.#disposers.length === 0;
  }

  add(dispose: () => void): void {
    this.#disposers.push(dispose);
  }

  // Adds the listener, and its removal to what is undone.
  listen<K extends keyof HTMLElementEventMap>(
    target: HTMLElement | Document,
    type: K,
    listener: (event: HTMLElementEventMap[K]) => void,
    options?: EventListenerOptions,
  ): void;
  listen(target: EventTarget, type: string, listener: (event: Event) => void, options?: EventListenerOptions): void;
  listen(target: EventTarget, type: string, listener: (event: Event) => void, options?: EventListenerOptions): void {
    target.addEventListener(type, listener, options);
    this.add(() => target.removeEventListener(type, listener, options));
  }

  // Runs each disposer once, in the order they were added.
  dispose(): void {
    for (const dispose of this.#disposers.splice(0)) dispose();
  }
}
