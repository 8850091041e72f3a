// Whether the engine's worker still runs, as the page can tell. A worker that ends, however it
// ends (terminated, closed, its thread gone), lets go of the locks it holds, and nothing else of
// that end reaches the page. So the worker takes a lock of a name the page gives it and holds it
// for as long as it lives; the page asks for the same lock, which it gets once the worker ended.

const HOLD = 'hold-while-alive';

// The worker's side.
export function holdWhileAlive(scope) {
  scope.addEventListener('message', ({ data }) => {
    if (data?.[HOLD] === undefined) return;
    const name = data[HOLD];
    scope.navigator.locks.request(name, () => {
      scope.postMessage({ holding: name });
      return new Promise(() => {});
    });
  });
}

// The page's side: `held` resolves once the worker holds its lock, `ended` once it has ended
// after that. Work is handed to the worker only once it is held, so that no end goes unseen.
export function watchEnd(worker) {
  const name = `vellumark-engine-${crypto.randomUUID()}`;
  const held = new Promise((holding) => {
    const onHolding = ({ data }) => {
      if (data?.holding !== name) return;
      worker.removeEventListener('message', onHolding);
      holding();
    };
    worker.addEventListener('message', onHolding);
  });
  worker.postMessage({ [HOLD]: name });
  const ended = held.then(() => navigator.locks.request(name, () => {}));
  return { held, ended };
}
