import { startPage } from './startup.js';

startPage();
