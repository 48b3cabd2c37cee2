// The focus class of pane title bars and the key codes the page tests.
export namespace KeyConst {
  export const TITLEBAR_FOCUS_CLASS = "titlebar-in-focus";

  export const KEY_TAB = 9;
  export const KEY_ENTER = 13;
  export const KEY_CTRL = 17;
  export const KEY_ESC = 27;
  export const KEY_ARROW_LEFT = 37;
  export const KEY_ARROW_UP = 38;
  export const KEY_ARROW_RIGHT = 39;
  export const KEY_ARROW_DOWN = 40;

  export const KEY_A = 65;
  export const KEY_B = 66;
  export const KEY_C = 67;
  export const KEY_D = 68;
  export const KEY_E = 69;
  export const KEY_F = 70;
  export const KEY_G = 71;
  export const KEY_H = 72;
  export const KEY_I = 73;
  export const KEY_J = 74;
  export const KEY_K = 75;
  export const KEY_L = 76;
  export const KEY_M = 77;
  export const KEY_N = 78;
  export const KEY_O = 79;
  export const KEY_P = 80;
  export const KEY_Q = 81;
  export const KEY_R = 82;
  export const KEY_S = 83;
  export const KEY_T = 84;
  export const KEY_U = 85;
  export const KEY_V = 86;
  export const KEY_W = 87;
  export const KEY_X = 88;
  export const KEY_Y = 89;
  export const KEY_Z = 90;
}
