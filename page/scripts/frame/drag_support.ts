// What pane and column drags share: the drag payload and the transparent
// drag image, so that no ghost image follows the mouse.

const TRANSPARENT_GIF = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

let dragImage: HTMLImageElement | null = null;

export function transparentDragImage(): HTMLImageElement {
  if (dragImage === null) {
    dragImage = new Image(1, 1);
    dragImage.src = TRANSPARENT_GIF;
  }
  return dragImage;
}

export function startDragTransfer(event: DragEvent): void {
  const transfer = event.dataTransfer;
  if (transfer === null) return;
  transfer.setData("text", String(Date.now()));
  transfer.effectAllowed = "move";
  transfer.dropEffect = "move";
  transfer.setDragImage(transparentDragImage(), 1, 1);
}
