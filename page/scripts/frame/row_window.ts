// What a pane draws of a log that may be far longer than it should hold:
// a window of consecutive rows in blocks, at most a few blocks at once.
// Older and newer blocks are read on demand (the pane asks when its view
// nears an edge) and the block farthest away goes; rows that arrive while
// the window reaches the log's end are added to it. Positions are those of
// the log's source, each row lying in [start, end).
export interface RowBlock<R> {
  start: number;
  end: number;
  rows: R[];
}

export interface RowSource<R> {
  // Up to `count` rows that end at or before the position, oldest first.
  before(position: number, count: number): Promise<RowBlock<R>>;
  // Up to `count` rows that begin at or after the position.
  after(position: number, count: number): Promise<RowBlock<R>>;
  // The position after the newest row.
  end(): number;
}

// How a pane draws blocks; each call keeps what shows where it was.
export interface RowDrawing<R> {
  drawFirst(rows: R[]): void;
  drawLast(rows: R[]): void;
  addToLast(row: R): void;
  eraseFirst(): void;
  eraseLast(): void;
  clear(): void;
}

export interface RowWindowSize {
  rowsPerBlock: number;
  maxBlocks: number;
}

export class RowWindow<R> {
  private blocks: RowBlock<R>[] = [];
  // Reads under way are not started twice; a reset makes them stale.
  private loading = false;
  private generation = 0;

  constructor(
    private readonly source: RowSource<R>,
    private readonly drawing: RowDrawing<R>,
    private readonly size: RowWindowSize,
  ) {}

  get start(): number {
    return this.blocks[0]?.start ?? this.source.end();
  }

  get end(): number {
    return this.blocks[this.blocks.length - 1]?.end ?? this.source.end();
  }

  // Whether the window reaches the log's end, so that new rows are drawn.
  get atEnd(): boolean {
    return this.end >= this.source.end();
  }

  get rowCount(): number {
    return this.blocks.reduce((n, b) => n + b.rows.length, 0);
  }

  // Starts again with the rows from the position on, or those up to it.
  async showFrom(position: number): Promise<void> {
    await this.reset(() => this.source.after(position, this.size.rowsPerBlock));
  }

  async showUntil(position: number): Promise<void> {
    await this.reset(() => this.source.before(position, this.size.rowsPerBlock));
  }

  // An empty window at the log's end, for rows yet to come.
  clear(): void {
    this.generation++;
    this.blocks = [];
    this.drawing.clear();
  }

  // Reads the block before the window; false when there is none.
  async older(): Promise<boolean> {
    return this.load(
      () => this.source.before(this.start, this.size.rowsPerBlock),
      (block) => {
        if (block.end > this.start) return false;
        this.blocks.unshift(block);
        this.drawing.drawFirst(block.rows);
        if (this.blocks.length > this.size.maxBlocks) {
          this.blocks.pop();
          this.drawing.eraseLast();
        }
        return true;
      },
    );
  }

  // Reads the block after the window; false when there is none.
  async newer(): Promise<boolean> {
    if (this.atEnd) return false;
    return this.load(
      () => this.source.after(this.end, this.size.rowsPerBlock),
      (block) => {
        if (block.start < this.end) return false;
        this.blocks.push(block);
        this.drawing.drawLast(block.rows);
        this.dropFirstBeyondMax();
        return true;
      },
    );
  }

  // A row that has just arrived at the log's end: drawn while the window
  // reaches the end (it is in the source for later reads either way).
  add(row: R, start: number, end: number): void {
    if (this.blocks.length > 0 && this.end < start) return;
    const last = this.blocks[this.blocks.length - 1];
    if (last !== undefined && last.rows.length < this.size.rowsPerBlock) {
      last.rows.push(row);
      last.end = end;
      this.drawing.addToLast(row);
      return;
    }
    this.blocks.push({ start, end, rows: [row] });
    this.drawing.drawLast([row]);
    this.dropFirstBeyondMax();
  }

  private dropFirstBeyondMax(): void {
    if (this.blocks.length <= this.size.maxBlocks) return;
    this.blocks.shift();
    this.drawing.eraseFirst();
  }

  // One read at a time; a block read before a reset is not drawn.
  private async load(read: () => Promise<RowBlock<R>>, place: (block: RowBlock<R>) => boolean): Promise<boolean> {
    if (this.loading) return false;
    this.loading = true;
    const generation = this.generation;
    try {
      const block = await read();
      return generation === this.generation && block.rows.length > 0 && place(block);
    } finally {
      this.loading = false;
    }
  }

  private async reset(read: () => Promise<RowBlock<R>>): Promise<void> {
    const generation = ++this.generation;
    const block = await read();
    if (generation !== this.generation) return;
    this.blocks = block.rows.length === 0 ? [] : [block];
    this.drawing.clear();
    if (block.rows.length > 0) this.drawing.drawLast(block.rows);
  }
}
