// Nothing prepared is lost when the window closes: before it goes, the
// operator is asked about each prepared text with unsaved changes, as New
// and Open ask. A close that a signal asked for (a log-out, `kill`, Ctrl+C)
// may find nobody at the window, and the host ends the program 5 s after the
// signal: when no answer has come within a few seconds, the texts are kept
// beside the exit logs and the window closes.
import type { Config } from "../frame/config";
import { ExApi, type CloseRequest } from "../frame/ex_api";
import { Log } from "../frame/log";
import { describeThrown } from "../frame/result";
import { joinPath, makeStamp, writeLogFile } from "./exit_log";

// How long a close after a signal waits for the operator's first answer,
// within the host's 5 s; the shut-down then has 5 s of its own.
export const SIGNAL_ANSWER_MS = 3000;

const STAYS_OPEN = "The window stays open: the unsaved prepared texts were not answered for.";

// The text of an editor with unsaved changes; editors count from 1.
export interface UnsavedText {
  editor: number;
  text: string;
}

export interface CloseGuardPeers {
  unsavedTexts(): UnsavedText[];
  // The questions, one editor after the other; `answered` runs at each
  // answer. True when the window may close. Never rejects.
  settle(answered: () => void): Promise<boolean>;
  // Never rejects.
  keep(texts: UnsavedText[]): Promise<void>;
  holdClose(): Promise<void>;
  restartCloseBound(): Promise<void>;
}

export class CloseGuard {
  private questions: Promise<boolean> | null = null;
  // The closes after a signal that wait for the first answer: each ends its
  // wait as answered.
  private readonly waiting = new Set<() => void>();

  constructor(
    private readonly peers: CloseGuardPeers,
    private readonly answerMs = SIGNAL_ANSWER_MS,
  ) {}

  // Whether the window may close now. The request that opens the questions
  // gets their outcome; one that comes while they are open gets false. A
  // signal's request, either way, that sees no answer within `answerMs`
  // keeps the unsaved texts and gets true.
  async mayClose(request: CloseRequest): Promise<boolean> {
    const opening = this.questions === null;
    if (opening) {
      if (this.peers.unsavedTexts().length === 0) return true;
      const questions = this.peers.settle(() => this.answered());
      this.questions = questions;
      void questions.then(() => {
        if (this.questions === questions) this.questions = null;
      });
    }
    const questions = this.questions!;
    const result = opening ? questions.then((close) => this.reported(close)) : Promise.resolve(false);
    if (request.signal === undefined) return result;
    if (await this.answerInTime()) return result;
    Log.w(
      `No answer within ${this.answerMs / 1000} s of ${request.signal}: the window closes, the unsaved texts kept.`,
    );
    await this.peers.keep(this.peers.unsavedTexts());
    // The shut-down's time, which the wait took from.
    await this.peers
      .restartCloseBound()
      .catch((e: unknown) => Log.w(`CloseGuard : the close's time not restarted : ${describeThrown(e)}`));
    return true;
  }

  private reported(close: boolean): boolean {
    if (!close) Log.i(STAYS_OPEN);
    return close;
  }

  private answerInTime(): Promise<boolean> {
    return new Promise((resolve) => {
      const answered = () => {
        clearTimeout(timer);
        this.waiting.delete(answered);
        resolve(true);
      };
      const timer = setTimeout(() => {
        this.waiting.delete(answered);
        resolve(false);
      }, this.answerMs);
      this.waiting.add(answered);
    });
  }

  // Somebody is at the window: the host is not to end the program now.
  private answered(): void {
    if (this.waiting.size === 0) return;
    for (const end of [...this.waiting]) end();
    this.peers
      .holdClose()
      .catch((e: unknown) => Log.w(`CloseGuard : the close could not be held : ${describeThrown(e)}`));
  }
}

// Writes each text, in UTF-8, as "log_{stamp}_pft{n}.txt" where the exit
// logs go (`misc_log_path`, else the program's folder under Documents), and
// logs where it went. Never rejects.
export async function keepUnsavedTexts(texts: readonly UnsavedText[], config: Config, at = new Date()): Promise<void> {
  const stamp = makeStamp(at);
  for (const { editor, text } of texts) {
    try {
      const where = await writeLogFile(config, `log_${stamp}_pft${editor}.txt`, text);
      const path = where.inDocuments ? joinPath(await ExApi.getDocumentDirectory(), where.path) : where.path;
      Log.w(`The unsaved text of PFT ${editor} is kept in ${path}`);
    } catch (e) {
      Log.e(`The unsaved text of PFT ${editor} could not be kept: ${typeof e === "string" ? e : describeThrown(e)}`);
    }
  }
}
