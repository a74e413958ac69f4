import { createRouter, createWebHistory } from 'vue-router'

// Plain paths, no base: the back end answers every unknown path with the main page, so a
// reload on any route shows the front end again. Redirects keep the query and the fragment.
export const appRouter = createRouter({
  history: createWebHistory(),
  routes: [
    { path: '/', redirect: '/home' },
    { path: '/home', component: () => import('./pages/HomePlaceholder.vue') },
    { path: '/:pathMatch(.*)*', redirect: '/home' },
  ],
})
