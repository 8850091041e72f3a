// A window for the viewer's layout in Node: a fake document, the fake clock's timers, computed
// styles that make "#viewer" the scrolling box and put 10 pixels between sheets, and size
// observers a test fires with `resized()`. The pane is 800 pixels wide in a view 600 high.
import { createFakeClock } from './fake-clock.js';
import { createFakeDocument } from './fake-dom.js';

export function fakeWindow() {
  const document = createFakeDocument();
  const clock = createFakeClock();
  const observers = [];
  const viewer = document.createElement('div');
  Object.assign(viewer, { scrollTop: 0, clientHeight: 600, clientTop: 0, scrollBy() {} });
  viewer.box = { left: 0, top: 0, width: 800, height: 600 };
  const container = document.createElement('div');
  container.clientWidth = 800;
  viewer.append(container);
  const window = {
    document,
    ...clock,
    Event: class {
      constructor(type) {
        this.type = type;
      }
    },
    devicePixelRatio: 1,
    getComputedStyle: (element) => ({
      overflowY: element === viewer ? 'auto' : 'visible',
      marginBottom: element.classList.contains('page') ? '10px' : '0px',
    }),
    ResizeObserver: class {
      constructor(callback) {
        this.callback = callback;
        this.watched = [];
        observers.push(this);
      }
      observe(element) {
        this.watched.push(element);
      }
      disconnect() {
        this.watched = [];
      }
    },
  };
  const resized = () => observers.forEach((observer) => observer.watched.length > 0 && observer.callback([]));
  return { window, clock, container, resized };
}
