// The error box of a failed file access (settings files, pre-formatted text
// files): the localised advice, then the error's JSON form.
import { ExApi } from "./ex_api";
import { L10n } from "./l10n";
import { Log } from "./log";
import { describeThrown, type ErrorInfo } from "./result";

const FILE_ERROR_TEXT = "Error occured on file access.\nIf another application is using it, first quit it.";

// Resolves when the box is closed; a box that cannot be shown is logged
// under `who`.
export async function showFileErrorBox(info: ErrorInfo, who: string): Promise<void> {
  try {
    await ExApi.showErrorDialog(L10n.t(FILE_ERROR_TEXT, "General") + "\n\n" + JSON.stringify(info), "Error");
  } catch (e) {
    Log.w(`${who} : error box not shown : ${describeThrown(e)}`);
  }
}
