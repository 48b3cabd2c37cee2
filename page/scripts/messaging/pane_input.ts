// The input line, as far as the heartbeat needs it: the text being typed.
export class PaneInput {
  private static currentInput: () => string = () => "";

  static getCurrentInput(): string {
    return PaneInput.currentInput();
  }

  // The input pane names where its current line is read.
  static setCurrentInputSource(source: () => string): void {
    PaneInput.currentInput = source;
  }
}
