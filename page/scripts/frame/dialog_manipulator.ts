// Makes a modal dialog movable by its title bar and resizable at its edges
// and corners. The dialog is placed by its margins, in pixels, and always
// stays inside the page; it is cut to the page when it is larger.
import {
  ALL_RESIZE_DIRECTIONS,
  DragManipulator,
  resizedRect,
  type EdgeRect,
  type ResizeDirection,
} from "./drag_manipulator";

const MIN_SIZE = { width: 32, height: 32 };

const px = (value: string): number => {
  const n = parseFloat(value);
  return Number.isNaN(n) ? 0 : n;
};

// One axis of the placing rule: the near edge at least 0, the far edge at
// most the page's; the size is what remains between them. Gives
// [near, far, size].
function placeAxis(near: number, size: number, page: number): [number, number, number] {
  let start = Math.max(near, 0);
  let far = page - start - size;
  if (far < 0) {
    start = Math.max(start + far, 0);
    far = 0;
  }
  return [start, far, page - start - far];
}

export class DialogManipulator extends DragManipulator {
  readonly dialog: HTMLDialogElement;

  // Throws ALREADY_MANIPULATABLE when the handle is already draggable.
  constructor(dialog: HTMLDialogElement, handle: HTMLElement) {
    super(dialog, handle, {
      gutterWidth: 12,
      gutterHeight: 12,
      delimiterId: "___",
      nameForId: "dialog_gutter",
      colorGutter: "#80808001",
      resizeDirections: ALL_RESIZE_DIRECTIONS,
    });
    this.dialog = dialog;
  }

  // Clears what the drags set, so that the dialog takes its styled place
  // and size again.
  initializeSizePosition(): void {
    const style = this.dialog.style;
    for (const property of ["left", "top", "right", "bottom", "width", "height"] as const) style[property] = "";
    for (const property of ["marginLeft", "marginTop", "marginRight", "marginBottom"] as const) style[property] = "";
  }

  // Each side is the dialog's inset plus its margin, from the computed style.
  protected readRect(): EdgeRect {
    const s = getComputedStyle(this.dialog);
    return {
      left: px(s.left) + px(s.marginLeft),
      top: px(s.top) + px(s.marginTop),
      right: px(s.right) + px(s.marginRight),
      bottom: px(s.bottom) + px(s.marginBottom),
      width: px(s.width),
      height: px(s.height),
    };
  }

  protected applyMove(_event: DragEvent, rect: EdgeRect, dx: number, dy: number): void {
    this.place(rect.left + dx, rect.top + dy, rect.width, rect.height);
  }

  protected applyResize(_event: DragEvent, rect: EdgeRect, d: ResizeDirection, dx: number, dy: number): void {
    const r = resizedRect(rect, d, dx, dy, MIN_SIZE);
    this.place(r.left, r.top, r.width, r.height);
  }

  private place(left: number, top: number, width: number, height: number): void {
    const page = document.documentElement;
    const [x, right, w] = placeAxis(left, width, page.clientWidth);
    const [y, bottom, h] = placeAxis(top, height, page.clientHeight);
    const style = this.dialog.style;
    style.left = style.top = style.right = style.bottom = "0";
    style.width = `${w}px`;
    style.height = `${h}px`;
    style.marginLeft = `${x}px`;
    style.marginTop = `${y}px`;
    style.marginRight = `${right}px`;
    style.marginBottom = `${bottom}px`;
  }
}
