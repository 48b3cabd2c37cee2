// The hand-over point of the HTTP feed: the main display passes the
// paragraphs it shows after each change. Nothing is published until the
// built-in HTTP server is started from the page.
export namespace HttpServerManager {
  // Publishes the paragraphs shown now while the server runs.
  export function update(_paragraphs: string[][]): void {}
}
