// Bundled into a test page that carries the real markup but not the
// page's start-up: it exposes the frame's modules so that a browser test
// can drive them directly.
import { ColumnResizer } from "../../../scripts/frame/column_resizer";
import { ConfigManager } from "../../../scripts/frame/config_manager";
import { DialogManipulator } from "../../../scripts/frame/dialog_manipulator";
import { DomUtil } from "../../../scripts/frame/dom_util";
import { installHostDispatcher } from "../../../scripts/frame/host";
import { L10n } from "../../../scripts/frame/l10n";
import { paneFrame } from "../../../scripts/frame/pane";
import { PaneManager } from "../../../scripts/frame/pane_manager";
import { PaneManipulator } from "../../../scripts/frame/pane_manipulator";

// The frame's part of the page's wiring.
installHostDispatcher();
paneFrame.set(PaneManager.frame);
ConfigManager.screen.set(PaneManager);

export const frame = { ColumnResizer, ConfigManager, DialogManipulator, DomUtil, L10n, PaneManager, PaneManipulator };
export type Frame = typeof frame;

(globalThis as unknown as { __frame: Frame }).__frame = frame;
