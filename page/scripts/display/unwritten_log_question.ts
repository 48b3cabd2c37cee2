// The question at closing when a log's last lines cannot be written (a
// full disk, a folder gone): a box in the window's language that says how
// many lines are not on disk, with Retry, Save as... and Close anyway. The
// network is off by then, so nothing changes the logs while it waits.
import { ExApi } from "../frame/ex_api";
import { L10n } from "../frame/l10n";
import { Log } from "../frame/log";
import { describeThrown } from "../frame/result";
import { type ExitLogSuffix, type UnwrittenLogAnswer, type UnwrittenLogQuestions } from "./exit_log";

const CONTEXT = "Log";
const TITLE = "Log not saved";
const HEADLINES: Readonly<Record<ExitLogSuffix, string>> = {
  display: "The display log could not be written to disk.",
  chat: "The chat log could not be written to disk.",
};
const COUNT = "Lines not on disk: {}";
const CHOICE = "Retry, save the whole log elsewhere, or close anyway and lose these lines.";
// In the order of the box's buttons; the first is the default.
const ANSWERS: readonly { label: string; answer: UnwrittenLogAnswer }[] = [
  { label: "Retry", answer: "retry" },
  { label: "Save as...", answer: "save-as" },
  { label: "Close anyway", answer: "close" },
];

export function unwrittenLogMessage(suffix: ExitLogSuffix, lines: number): string {
  return [
    L10n.t(HEADLINES[suffix], CONTEXT),
    L10n.t(COUNT, CONTEXT).replace("{}", String(lines)),
    L10n.t(CHOICE, CONTEXT),
  ].join("\n");
}

export const unwrittenLogQuestions: UnwrittenLogQuestions = {
  async ask(suffix, lines) {
    let chosen: number | null;
    try {
      chosen = await ExApi.askWithButtons(
        unwrittenLogMessage(suffix, lines),
        L10n.t(TITLE, CONTEXT),
        ANSWERS.map((a) => L10n.t(a.label, CONTEXT)),
      );
    } catch (e) {
      // Without a box to answer, the window would stay for ever.
      Log.e(`The question about the unwritten ${suffix} log could not be asked : ${describeThrown(e)}`);
      return "close";
    }
    // A box closed without a choice loses nothing: it is tried again.
    return chosen === null ? "retry" : ANSWERS[chosen]!.answer;
  },
};
