// Pages on a test disk: card records, page files written and read back.
import { newBoard, parseBoard, serializeBoard } from '../../ui/js/core/format.js';

export const card = (id, type, props = {}, box = {}) => ({ id, type, x: 0, y: 0, w: 100, h: 50, props, body: '', ...box });
export const file = (path) => (path.length ? `${path.join('/')}/board.md` : 'board.md');

// `disk` is read at each call, so a test may swap its disk in a beforeEach.
export function pageFixtures(disk) {
  return {
    pageAt: async (path) => parseBoard(await disk().readText(file(path))),
    async writePage(path, title, cards = [], id) {
      const board = newBoard(title);
      if (id) board.id = id;
      board.cards = cards;
      await disk().writeText(file(path), serializeBoard(board));
      return board;
    },
  };
}
