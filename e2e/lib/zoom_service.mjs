// A Zoom caption service for the tests: an HTTPS server of its own with a
// certificate authority made for the run (openssl), started inside a member's
// network namespace (zoom_service_process.mjs). Only that namespace trusts
// the authority (PrivateNetwork.trustOnly), so the program under test needs
// no setting of its own and trusts nothing more in normal use.

import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { waitFor } from "./processes.mjs";

const PROCESS_SCRIPT = join(dirname(fileURLToPath(import.meta.url)), "zoom_service_process.mjs");

function openssl(...args) {
  execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
}

/** A certificate authority and a certificate for 127.0.0.1 signed by it, in a new folder. */
export function makeCertificates() {
  const dir = mkdtempSync(join(os.tmpdir(), "tv2e-zoom-"));
  const f = (name) => join(dir, name);
  openssl(
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-days",
    "2",
    "-subj",
    "/CN=tavuro2 e2e CA",
    "-keyout",
    f("ca.key"),
    "-out",
    f("ca.pem"),
  );
  openssl(
    "req",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-subj",
    "/CN=127.0.0.1",
    "-keyout",
    f("server.key"),
    "-out",
    f("server.csr"),
  );
  writeFileSync(f("ext.cnf"), "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  openssl(
    "x509",
    "-req",
    "-in",
    f("server.csr"),
    "-CA",
    f("ca.pem"),
    "-CAkey",
    f("ca.key"),
    "-CAcreateserial",
    "-days",
    "2",
    "-extfile",
    f("ext.cnf"),
    "-out",
    f("server.pem"),
  );
  return {
    dir,
    caPem: readFileSync(f("ca.pem"), "utf8"),
    cert: f("server.pem"),
    key: f("server.key"),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

export class ZoomService {
  #proc;
  #pending = new Map();
  #nextId = 1;
  port;
  /** Every request received, in arrival order: {method, path, search, body}. */
  requests = [];
  /** For each made answer ({bytes} of script or scriptSeq), in order: {bytes, of}, how many went out of how many. */
  sent = [];

  /** Starts the service in the namespace of `member`; GET of the sequence address answers `seq`. */
  static async start({ member, certificates, seq }) {
    const service = new ZoomService();
    const argv = [
      "ip",
      "netns",
      "exec",
      member.netns,
      process.execPath,
      PROCESS_SCRIPT,
      certificates.cert,
      certificates.key,
      String(seq),
    ];
    const proc = spawn(argv[0], argv.slice(1), { stdio: ["pipe", "pipe", "inherit"] });
    service.#proc = proc;
    let exited = null;
    proc.once("exit", (code, signal) => {
      exited = { code, signal };
      for (const resolve of service.#pending.values()) resolve();
      service.#pending.clear();
    });
    createInterface({ input: proc.stdout }).on("line", (line) => {
      const record = JSON.parse(line);
      if (record.ready) service.port = record.ready.port;
      else if (record.request) service.requests.push(record.request);
      else if (record.sent) service.sent.push(record.sent);
      else {
        service.#pending.get(record.id)?.();
        service.#pending.delete(record.id);
      }
    });
    await waitFor("the caption service to listen", () => {
      if (exited) throw new Error(`the caption service ended at start: ${JSON.stringify(exited)}`);
      return service.port;
    });
    return service;
  }

  /** The caption address with its query (the meeting's token). */
  address(query) {
    return `https://127.0.0.1:${this.port}/closedcaption?${query}`;
  }

  /**
   * The answers of the next posts, in order ({status, body}, {hang: true},
   * {hold: true}, held until release(), or {status, bytes, chunked}, a body
   * of that many bytes made as it is sent, with its length or in chunks);
   * then 200 "ok" again.
   */
  script(answers) {
    return this.#ask({ script: answers });
  }

  /** The answers of the next sequence requests, in order, as for script(); then the number again. */
  scriptSeq(answers) {
    return this.#ask({ seqScript: answers });
  }

  /** Answers the posts held so far with 200 "ok". */
  release() {
    return this.#ask({ release: true });
  }

  #ask(request) {
    const id = this.#nextId++;
    return new Promise((resolve) => {
      this.#pending.set(id, resolve);
      this.#proc.stdin.write(JSON.stringify({ id, ...request }) + "\n");
    });
  }

  /** The posts received, in order. */
  posts() {
    return this.requests.filter((r) => r.method === "POST");
  }

  async stop() {
    if (!this.#proc || this.#proc.exitCode !== null || this.#proc.signalCode !== null) return;
    const ended = new Promise((resolve) => this.#proc.once("exit", resolve));
    this.#proc.stdin.end();
    this.#proc.kill("SIGTERM");
    await ended;
  }
}
