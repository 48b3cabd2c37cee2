// Runs inside an instance's network namespace: accepts connections on a Unix
// socket (a file, so reachable from every namespace) and joins each to a TCP
// port on the namespace's own loopback, where the driver listens. This way
// the test reaches the driver without any address outside the namespaces.
// Usage: node forward.mjs SOCKET_PATH PORT
import net from "node:net";
import { rmSync } from "node:fs";

const [socketPath, port] = process.argv.slice(2);
rmSync(socketPath, { force: true });
const server = net.createServer((client) => {
  const upstream = net.connect({ host: "127.0.0.1", port: Number(port) });
  client.pipe(upstream).pipe(client);
  const end = () => {
    client.destroy();
    upstream.destroy();
  };
  client.on("error", end);
  upstream.on("error", end);
  client.on("close", end);
  upstream.on("close", end);
});
server.listen(socketPath, () => console.log(`forwarding ${socketPath} to 127.0.0.1:${port}`));
for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => server.close(() => process.exit(0)));
