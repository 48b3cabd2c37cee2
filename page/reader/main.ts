// The caption page of tavuro2's built-in web server: it follows "j" and shows its paragraphs.
// This entry hands the modules their collaborators and starts the page; the build inlines it
// into index.html beside it.
import { byId } from "./dom";
import { downloadName, downloadText } from "./download";
import { Feed } from "./feed";
import { SettingsPanel } from "./settings_panel";
import { chooseLanguage, localise } from "./texts";
import { Announcer, Transcript } from "./transcript";
import { ConnectionNotice, Controls, Follow, ScreenAwake } from "./view";

const root = document.documentElement;
const language = chooseLanguage(root.getAttribute("lang") || "", navigator.language || "");
root.setAttribute("lang", language.lang);
const texts = language.texts;

const transcript = new Transcript(byId("history"), byId("live"), byId("placeholder"));
const announcer = new Announcer(byId("sr-log"));
const follow = new Follow(byId("transcript"), byId("jump-live"), byId("jump-count"), texts);
// The controls and the panel ask each other only once both stand.
const controls = new Controls(texts, {
  linesBand: () => panel.current.lines > 0,
  settingsOpen: () => panel.isOpen,
});
const panel = new SettingsPanel(language.primary, {
  applied(settings) {
    announcer.setEnabled(settings.announce);
    controls.update();
    follow.keepAtLive();
  },
  revealControls: () => controls.reveal(),
});

byId("btn-download").addEventListener("click", () => downloadText(downloadName(new Date()), transcript.allText()));

const feed = new Feed({
  show(doc, newRun, announce) {
    const shown = transcript.show(doc.j, doc.placement, newRun, doc.erase);
    if (announce) announcer.say(shown.said);
    follow.shown(shown.added);
  },
  connection: (state) => notice.set(state),
});
const notice = new ConnectionNotice(texts, () => feed.lastAnswer);
byId("notice-retry").addEventListener("click", () => feed.pollSoon());
window.addEventListener("online", () => feed.pollSoon());

const awake = new ScreenAwake();
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") {
    awake.keep();
    feed.pollSoon();
  }
});

localise(document, language);
panel.load();
panel.apply();
awake.keep();
feed.start();
