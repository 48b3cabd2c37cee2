// A running member's page through WebKit's remote inspector (the tools
// under tools/): the member must have been started with
// TAVURO2_AUTOMATION=1 and WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT (the
// program drops the inspector otherwise), and the caller runs in the
// member's network namespace, where that address is.

/**
 * Connects to the first page the inspector on 127.0.0.1:`port` lists; the
 * protocol reaches the page's own target through the socket's Target
 * domain. Resolves to { call(method, params), close() } once the page is
 * listed; `onEvent(message)` gets the page's events (messages without an
 * id). Ends the process when there is no inspector there.
 * @param {number | string} port
 * @param {(message: any) => void} [onEvent]
 */
export function connectPage(port, onEvent = () => {}) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/socket/1/1/WebPage`);
  let lastId = 0;
  const waiting = new Map();
  let pageTarget;
  let pageListed;
  const listed = new Promise((resolve) => (pageListed = resolve));

  const call = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      waiting.set(id, (answer) => (answer.error ? reject(new Error(answer.error.message)) : resolve(answer.result)));
      const message = JSON.stringify({ id, method, params });
      socket.send(
        JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: pageTarget, message } }),
      );
    });

  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
      pageTarget = message.params.targetInfo.targetId;
      pageListed();
    } else if (message.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(message.params.message);
      if (inner.id === undefined) {
        onEvent(inner);
      } else {
        waiting.get(inner.id)?.(inner);
        waiting.delete(inner.id);
      }
    }
  };
  socket.onerror = () => {
    console.error(`no inspector on 127.0.0.1:${port}`);
    process.exit(1);
  };
  const opened = new Promise((resolve) => (socket.onopen = resolve));
  return opened.then(() => listed).then(() => ({ call, close: () => socket.close() }));
}
