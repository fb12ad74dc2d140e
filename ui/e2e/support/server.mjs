// Serves the built page on loopback the way corvane-ui serves its embedded files:
// a path that is not there is answered with the page shell.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const contentTypes = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.ico': 'image/vnd.microsoft.icon',
};

async function readInside(root, path) {
  const file = normalize(join(root, path));
  if (!file.startsWith(root + sep)) return null;
  try {
    return { file, bytes: await readFile(file) };
  } catch {
    return null;
  }
}

async function lookUp(root, requestPath) {
  let path = requestPath.endsWith('/') ? requestPath.slice(0, -1) : requestPath;
  if (path === '') path = '/index.html';
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, '/index.html']) {
    const found = await readInside(root, candidate);
    if (found) return found;
  }
  return null;
}

/** Starts the server on 127.0.0.1 with a free port; resolves to { url, close }. */
export function serveDist(root) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
    const found = await lookUp(root, path);
    if (!found) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': contentTypes[extname(found.file)] ?? 'application/octet-stream' });
    response.end(found.bytes);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(done)) });
    });
  });
}
