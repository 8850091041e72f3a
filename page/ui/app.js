// The page's entry module: starts the signing workflow.
import { start } from './controller.js';

await start();
