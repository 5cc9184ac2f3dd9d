// Serves the page files of ui/ the way the program's engine does (under a
// token path, with strict content types) and the fake bridge in place of
// the engine's own ~engine/bridge.js.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const uiFolder = join(here, '..', '..', 'ui');
const bridgeFile = join(here, 'fake-bridge.js');
const token = 'page-test-token';

const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.tis': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

async function answer(request) {
  const url = new URL(request.url, 'http://127.0.0.1');
  const prefix = '/' + token + '/';
  if (request.method !== 'GET' || !url.pathname.startsWith(prefix)) return { status: 403 };
  const rest = decodeURIComponent(url.pathname.slice(prefix.length));
  if (rest === '~engine/bridge.js') {
    return { status: 200, type: contentTypes['.js'], body: await readFile(bridgeFile) };
  }
  const path = normalize(join(uiFolder, rest));
  if (!path.startsWith(uiFolder + sep)) return { status: 404 };
  try {
    const type = contentTypes[extname(path)] || 'application/octet-stream';
    return { status: 200, type, body: await readFile(path) };
  } catch {
    return { status: 404 };
  }
}

// Starts the server on a free loopback port; resolves with the page's
// address and a close function.
export async function startPageServer() {
  const server = createServer((request, response) => {
    answer(request).then(({ status, type, body }) => {
      response.writeHead(status, {
        'Content-Type': type || 'text/plain; charset=utf-8',
        'Cache-Control': 'no-store',
        'X-Content-Type-Options': 'nosniff',
      });
      response.end(body || '');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/${token}/index.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
