// A small W3C WebDriver client: just the commands the tests use, over
// node:http, so that it can talk to a driver on a TCP port or through a Unix
// socket (the driver of an instance in a network namespace).

import http from "node:http";

// The W3C key for an element reference in JSON.
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

/** WebDriver's codes of the keys the tests press (a modifier stays held to the end of one typeKeys, or until RELEASE_ALL). */
export const Keys = Object.freeze({
  RELEASE_ALL: "\uE000",
  BACKSPACE: "\uE003",
  ENTER: "\uE007",
  SHIFT: "\uE008",
  CONTROL: "\uE009",
  ALT: "\uE00A",
  ESCAPE: "\uE00C",
  ARROW_DOWN: "\uE015",
  F1: "\uE031",
  F3: "\uE033",
  F9: "\uE039",
  F11: "\uE03B",
  META: "\uE03D",
});

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: HTTP ${status}: ${value?.error ?? ""} ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.error = value?.error;
  }
}

export class WebDriverClient {
  #endpoint;
  #sessionId = null;

  /** @param {{ host: string, port: number } | { socketPath: string }} endpoint */
  constructor(endpoint) {
    this.#endpoint = endpoint;
  }

  /** One request; resolves with the reply's `value`, rejects with a WebDriverError. */
  request(method, path, body, { timeoutMs = 120000 } = {}) {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const req = http.request(
        {
          ...this.#endpoint,
          method,
          path,
          headers:
            payload === undefined
              ? {}
              : { "content-type": "application/json", "content-length": Buffer.byteLength(payload) },
          timeout: timeoutMs,
          // One connection per command: a kept-alive connection that the
          // driver closes while idle resets the next command sent on it.
          agent: false,
        },
        (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () => {
            let parsed;
            try {
              parsed = JSON.parse(Buffer.concat(chunks).toString("utf8"));
            } catch {
              parsed = { value: { error: "unparsable reply", message: Buffer.concat(chunks).toString("utf8") } };
            }
            if (res.statusCode >= 200 && res.statusCode < 300) resolve(parsed.value);
            else reject(new WebDriverError(method, path, res.statusCode, parsed.value));
          });
        },
      );
      req.on("timeout", () => req.destroy(new Error(`${method} ${path}: no answer within ${timeoutMs} ms`)));
      req.on("error", reject);
      req.end(payload);
    });
  }

  async ready() {
    const status = await this.request("GET", "/status", undefined, { timeoutMs: 2000 });
    return status?.ready === true;
  }

  async newSession(capabilities) {
    // The driver answers once the program has started and handed over its view.
    const value = await this.request(
      "POST",
      "/session",
      { capabilities: { alwaysMatch: capabilities } },
      { timeoutMs: 60000 },
    );
    this.#sessionId = value.sessionId;
    return value.capabilities;
  }

  #session(method, path, body) {
    if (!this.#sessionId) throw new Error("no WebDriver session");
    return this.request(method, `/session/${this.#sessionId}${path}`, body);
  }

  /** Runs `script` (a function body) in the page with `args`; gives what it returns (promises are awaited). */
  execute(script, args = []) {
    return this.#session("POST", "/execute/sync", { script, args });
  }

  /** Like execute, but the script receives a callback as its last argument and answers through it. */
  executeAsync(script, args = []) {
    return this.#session("POST", "/execute/async", { script, args });
  }

  setTimeouts(timeouts) {
    return this.#session("POST", "/timeouts", timeouts);
  }

  async findElement(css) {
    const value = await this.#session("POST", "/element", { using: "css selector", value: css });
    return value[ELEMENT_KEY];
  }

  async activeElement() {
    const value = await this.#session("GET", "/element/active");
    return value[ELEMENT_KEY];
  }

  click(elementId) {
    return this.#session("POST", `/element/${elementId}/click`, {});
  }

  /** A right click on the middle of the element: pointer actions, then their release. */
  async rightClick(elementId) {
    const origin = { [ELEMENT_KEY]: elementId };
    const mouse = {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin, x: 0, y: 0 },
        { type: "pointerDown", button: 2 },
        { type: "pointerUp", button: 2 },
      ],
    };
    await this.#session("POST", "/actions", { actions: [mouse] });
    await this.#session("DELETE", "/actions");
  }

  /**
   * Presses the keys of `text` (characters and WebDriver key codes) as key
   * actions, wherever the keyboard focus is; a modifier key stays held to
   * the end of the text.
   */
  async pressKeys(text) {
    const modifiers = new Set([Keys.SHIFT, Keys.CONTROL, Keys.ALT, Keys.META]);
    const actions = [];
    const held = [];
    for (const key of text) {
      actions.push({ type: "keyDown", value: key });
      if (modifiers.has(key)) held.push(key);
      else actions.push({ type: "keyUp", value: key });
    }
    for (const key of held.reverse()) actions.push({ type: "keyUp", value: key });
    await this.#session("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.#session("DELETE", "/actions");
  }

  sendKeys(elementId, text) {
    return this.#session("POST", `/element/${elementId}/value`, { text });
  }
}
